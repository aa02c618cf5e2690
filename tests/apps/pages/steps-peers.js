// The peers page of the host tests: the platform server's clock fetched through the worker's mapped
// host prefix "/platform", and a web socket to the echo the registry names; each outcome is logged.
const { createApp, h, onMounted } = Vue;
const context = requireModule('context');
const stream = requireModule('stream');
const socket = requireModule('webSocket');

createApp({
  setup() {
    onMounted(() => {
      const url = 'http://' + context.proxyGetAddress() + '/platform/timesync';
      stream.fetch({ method: 'GET', url, type: 'text' }, (answer) => {
        const digits = /^[0-9]+$/.test(String(answer.data).trim());
        console.warn('clock: ' + answer.status + (digits ? ' seconds' : ' ' + String(answer.data)));
      });
      socket.onopen(() => { socket.send('ping 1'); });
      socket.onmessage((message) => { console.warn('echo: ' + message.data); });
      socket.onerror((error) => { console.warn('echo failed: ' + JSON.stringify(error)); });
      socket.WebSocket(String(context.getRegistryString('echo_server')), '');
    });
    return () => h('div', { style: { width: 750, height: 100, backgroundColor: '#333333' } });
  },
}).mount();
