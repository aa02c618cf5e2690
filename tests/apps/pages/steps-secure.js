// The secure-field page of the host tests: a password field on the numeric secure keyboard (in its
// fixed order), and a bar whose tap writes the envelope of what was typed to the log.
const { createApp, h, ref } = Vue;

createApp({
  setup() {
    const field = ref(null);
    const seal = () => {
      field.value.getValue((envelope) => { console.warn('envelope: ' + envelope); });
    };
    return () =>
      h('div', { style: { width: 750 } }, [
        h('password-input', { ref: field, kbdType: 'Number', kbdRandom: 'false', style: { width: 750, height: 100 } }),
        h('div', { style: { width: 750, height: 100, backgroundColor: '#333333' }, onClick: seal }),
      ]);
  },
}).mount();
