// The steps page of the host tests, in page units (750 across, one unit half a point): a box a tap turns
// from red to green (0-200), one a long press turns from blue to yellow (200-300), a scroller of rows 100
// units high, each of its own colour (300-900), and a bar whose tap opens the stage "main.second"
// (900-1000).
const { createApp, h, ref } = Vue;
const context = requireModule('context');
const rows = ['#FF0000', '#00FF00', '#0000FF', '#FFFF00', '#FF00FF', '#00FFFF', '#800000', '#008000', '#000080', '#808000'];

createApp({
  setup() {
    const tapped = ref(false);
    const pressed = ref(false);
    return () =>
      h('div', { style: { width: 750 } }, [
        h('div', { style: { width: 750, height: 200, backgroundColor: tapped.value ? '#00FF00' : '#FF0000' },
                   onClick: () => { tapped.value = true; } }),
        h('div', { style: { width: 750, height: 100, backgroundColor: pressed.value ? '#FFFF00' : '#0000FF' },
                   onLongpress: () => { pressed.value = true; } }),
        h('scroller', { style: { width: 750, height: 600 } },
          Array.from({ length: 30 }, (_, i) => h('div', { style: { width: 750, height: 100, backgroundColor: rows[i % 10] } }))),
        h('div', { style: { width: 750, height: 100, backgroundColor: '#333333' },
                   onClick: () => context.launchStage('main.second') }),
      ]);
  },
}).mount();
