// The second stage of the host's steps tests: all purple.
const { createApp, h } = Vue;
createApp({ render: () => h('div', { style: { width: 750, height: 1400, backgroundColor: '#800080' } }) }).mount();
