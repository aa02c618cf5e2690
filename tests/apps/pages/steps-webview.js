// The webview test page: a web component showing a magenta page (below) and a box (top left) that
// reloads it through the webview module when tapped. The box shows how many loads the component's
// "pagefinish" events reported, with the page's title: red for one of "solid", blue for two. A second
// box (top right) sends the content a message through the module when tapped; it turns green once the
// content's answer ("pong") comes back as the component's "message" event, and black for any other.
const { createApp, h, ref } = Vue;
const webview = requireModule('webview');

createApp({
  setup() {
    const web = ref(null);
    const loads = ref(0);
    const title = ref('');
    const answer = ref('');
    const finished = (e) => {
      loads.value += 1;
      title.value = e.title || '';
    };
    const colour = () => {
      if (title.value !== 'solid') {
        return '#000000';
      }
      return loads.value === 1 ? '#FF0000' : loads.value === 2 ? '#0000FF' : '#000000';
    };
    return () =>
      h('div', { style: { flex: 1, backgroundColor: '#FFFFFF' } }, [
        h('div', { style: { position: 'absolute', left: 0, top: 0, width: 300, height: 200, backgroundColor: colour() },
                   onClick: () => webview.reload(web.value.ref) }),
        h('div', { style: { position: 'absolute', left: 450, top: 0, width: 300, height: 200,
                            backgroundColor: answer.value === '' ? '#FFFFFF' : answer.value === 'pong' ? '#00FF00' : '#000000' },
                   onClick: () => webview.postMessage(web.value.ref, 'ping') }),
        h('web', { ref: web, src: 'solid.html', onPagefinish: finished,
                   onMessage: (e) => { answer.value = e.data && e.data.text ? String(e.data.text) : '?'; },
                   style: { position: 'absolute', left: 0, top: 400, width: 600, height: 300 } }),
      ]);
  },
}).mount();
