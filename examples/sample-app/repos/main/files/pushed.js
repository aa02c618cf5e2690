// A page the modules stage pushes with the navigator module (a page, not a stage of its own); its
// button pops it again through the same module.
const { createApp, h } = Vue;
const navigator = requireModule('navigator');

createApp({
  setup() {
    const back = () => { navigator.pop({ animated: 'false' }, () => {}); };
    return () =>
      h('div', { style: { flex: 1, backgroundColor: '#FFF8E1', alignItems: 'center', paddingTop: 120 } }, [
        h('text', { style: { fontSize: 36, color: '#333333' } }, '由导航模块推入的页面'),
        h('div', { style: { width: 300, height: 72, marginTop: 48, borderRadius: 36, backgroundColor: '#FF9500',
                            alignItems: 'center', justifyContent: 'center' }, onClick: back }, [
          h('text', { style: { fontSize: 28, color: '#FFFFFF' } }, '返回'),
        ]),
      ]);
  },
}).mount();
