// The scan page of the host tests: a tap on the bar opens the qr-code module's scan screen, which reads
// codes from what the camera sees; the text read is logged.
const { createApp, h } = Vue;
const qr = requireModule('qr-code');

createApp({
  setup() {
    const scan = () => {
      qr.scanQRcode((text) => { console.warn('scanned: ' + (text ? String(text) : '(nothing)')); });
    };
    return () => h('div', { style: { width: 750, height: 100, backgroundColor: '#333333' }, onClick: scan });
  },
}).mount();
