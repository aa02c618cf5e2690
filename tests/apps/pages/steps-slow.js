// The slow-answer page of the host tests: a bar whose tap fetches through the mapped host "/slow"; grey
// until the answer, then green (200) or red (anything else).
const { createApp, h, ref } = Vue;
const context = requireModule('context');
const stream = requireModule('stream');

createApp({
  setup() {
    const colour = ref('#888888');
    const fetchClock = () => {
      const url = 'http://' + context.proxyGetAddress() + '/slow/timesync';
      stream.fetch({ method: 'GET', url, type: 'text' }, (answer) => {
        colour.value = answer.status === 200 ? '#00FF00' : '#FF0000';
      });
    };
    return () => h('div', { style: { width: 750, height: 100, backgroundColor: colour.value }, onClick: fetchClock });
  },
}).mount();
