// The media stage: a video (the clip the build encodes, a resource of the app bundle, played from its
// controls), a canvas drawing and a web component whose page the worker serves, driven through the
// webview module: reloaded, sent a message that its page answers, and moved back and forward in its
// history once a second page is opened; the loads its "pagefinish" events report are counted with the
// title shown, and the page's answer is shown.
const { createApp, h, ref, onMounted } = Vue;
const canvas = requireModule('canvas');
const webview = requireModule('webview');

createApp({
  setup() {
    const board = ref(null);
    const web = ref(null);
    const loads = ref(0);
    const src = ref('about.html');
    const title = ref('');
    const answer = ref('—');
    const finished = (e) => {
      loads.value += 1;
      title.value = e.title || '';
    };
    const answered = (e) => { answer.value = e.data && e.data.text ? e.data.text : '—'; };
    const draw = () => {
      // A sky, a sun, a meadow with two hills and a frame.
      canvas.addDrawActions(board.value.ref, [
        ['setFillStyle', ['#CFE8FF']], ['fillRect', [0, 0, 690, 300]],
        ['setFillStyle', ['#FFCC00']], ['fillRect', [520, 40, 80, 80]],
        ['setFillStyle', ['#34C759']], ['fillRect', [0, 220, 690, 80]],
        ['setFillStyle', ['#248A3D']], ['fillRect', [80, 170, 160, 50]], ['fillRect', [330, 150, 200, 70]],
        ['setStrokeStyle', ['#3296FA']], ['setLineWidth', [6]], ['strokeRect', [3, 3, 684, 294]],
      ]);
    };
    // Drawn once the element's component is made: the page's render actions reach the engine after the
    // mount.
    onMounted(() => setTimeout(draw, 50));
    const button = (label, action) =>
      h('div', { style: { height: 64, paddingLeft: 20, paddingRight: 20, marginRight: 12, borderRadius: 32,
                          backgroundColor: '#3296FA', justifyContent: 'center' }, onClick: action }, [
        h('text', { style: { fontSize: 28, color: '#FFFFFF' } }, label),
      ]);
    return () =>
      h('div', { style: { flex: 1, backgroundColor: '#FFFFFF', alignItems: 'center', paddingTop: 24 } }, [
        h('text', { style: { fontSize: 30, color: '#333333', marginBottom: 16 } }, '视频'),
        h('video', { src: 'local://video/clip.ogv', controls: 'controls', style: { width: 690, height: 388 } }),
        h('text', { style: { fontSize: 30, color: '#333333', marginTop: 32, marginBottom: 16 } }, '画布'),
        h('canvas', { ref: board, style: { width: 690, height: 300 } }),
        h('text', { style: { fontSize: 30, color: '#333333', marginTop: 32, marginBottom: 16 } }, '网页组件'),
        h('web', { ref: web, src: src.value, onPagefinish: finished, onMessage: answered,
                   style: { width: 690, height: 400, borderWidth: 2, borderStyle: 'solid', borderColor: '#E5E5EA' } }),
        h('div', { style: { width: 690, flexDirection: 'row', alignItems: 'center', marginTop: 24 } }, [
          button('重新加载', () => webview.reload(web.value.ref)),
          button('发消息', () => webview.postMessage(web.value.ref, '问候 你好')),
          button('下一页', () => { src.value = 'about.html?page=2'; }),
          button('后退', () => webview.goBack(web.value.ref)),
          button('前进', () => webview.goForward(web.value.ref)),
        ]),
        h('text', { style: { width: 690, fontSize: 28, color: '#333333', marginTop: 16 } },
          '「' + title.value + '」已加载 ' + loads.value + ' 次 · 回复 ' + answer.value),
      ]);
  },
}).mount();
