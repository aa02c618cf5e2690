// A page whose tap starts script work for the step's settle, in page units (750 across, one unit half a
// point): a box a tap turns from red to green (0-200); the tap sets an 800 ms timer that turns a band
// green (200-400) and shows an image under it (400-720, the sample's four quadrants), and a 1.5 s timer
// that turns another band orange (720-820).
const { createApp, h, ref } = Vue;

createApp({
  setup() {
    const tapped = ref(false);
    const soon = ref(false);
    const late = ref(false);
    const tap = () => {
      tapped.value = true;
      setTimeout(() => { soon.value = true; }, 800);
      setTimeout(() => { late.value = true; }, 1500);
    };
    const band = (on, colour) => h('div', { style: { width: 750, height: 200, backgroundColor: on ? colour : '#FFFFFF' } });
    return () =>
      h('div', { style: { width: 750 } }, [
        h('div', { style: { width: 750, height: 200, backgroundColor: tapped.value ? '#00FF00' : '#FF0000' }, onClick: tap }),
        band(soon.value, '#34C759'),
        soon.value ? h('image', { src: 'img/quadrants.png', style: { width: 320, height: 320 } })
                   : h('div', { style: { width: 320, height: 320 } }),
        h('div', { style: { width: 750, height: 100, backgroundColor: late.value ? '#FF9500' : '#FFFFFF' } }),
      ]);
  },
}).mount();
