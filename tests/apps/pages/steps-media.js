// The media test page: a video of the app bundle with its controls (top left), a canvas drawn green
// through the canvas module (top right) and a web component showing a magenta page (below).
const { createApp, h, ref, onMounted } = Vue;
const canvas = requireModule('canvas');

createApp({
  setup() {
    const board = ref(null);
    onMounted(() =>
      setTimeout(() => {
        canvas.addDrawActions(board.value.ref, [['setFillStyle', ['#00FF00']], ['fillRect', [0, 0, 300, 200]]]);
      }, 50));
    return () =>
      h('div', { style: { flex: 1, backgroundColor: '#FFFFFF' } }, [
        h('video', { src: 'local://video/clip.ogv', controls: 'controls',
                     style: { position: 'absolute', left: 0, top: 0, width: 400, height: 300 } }),
        h('canvas', { ref: board, style: { position: 'absolute', left: 400, top: 0, width: 300, height: 200 } }),
        h('web', { src: 'solid.html', style: { position: 'absolute', left: 0, top: 400, width: 600, height: 300 } }),
      ]);
  },
}).mount();
