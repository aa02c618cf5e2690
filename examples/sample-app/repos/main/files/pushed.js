// A page the modules stage pushes with the navigator module (a page, not a stage of its own); its
// button pops it again through the same module. Such a page may show the native navigation bar (the
// stages' pages hide it when they appear): it sets its title, colour and a right item, then shows it.
// The right item's taps come back to the page as "clickrightitem" events, counted on the page.
const { createApp, h, ref } = Vue;
const navigator = requireModule('navigator');

createApp({
  setup() {
    const taps = ref(0);
    const back = () => { navigator.pop({ animated: 'false' }, () => {}); };
    navigator.setNavBarTitle({ title: '推入的页面' }, () => {});
    navigator.setNavBarBackgroundColor({ backgroundColor: '#FF9500' }, () => {});
    navigator.setNavBarRightItem({ title: '点我', titleColor: '#FFFFFF' }, () => {});
    // Shown last: the bar shows the page's item as it stands when it appears.
    navigator.setNavBarHidden({ hidden: 0, animated: 0 }, () => {});
    onPageEvent('clickrightitem', () => { taps.value += 1; });
    return () =>
      h('div', { style: { flex: 1, backgroundColor: '#FFF8E1', alignItems: 'center', paddingTop: 240 } }, [
        h('text', { style: { fontSize: 36, color: '#333333' } }, '由导航模块推入的页面'),
        h('text', { style: { fontSize: 28, color: '#8E8E93', marginTop: 24 } },
          '导航栏右侧按钮 ' + taps.value + ' 次'),
        h('div', { style: { width: 300, height: 72, marginTop: 48, borderRadius: 36, backgroundColor: '#FF9500',
                            alignItems: 'center', justifyContent: 'center' }, onClick: back }, [
          h('text', { style: { fontSize: 28, color: '#FFFFFF' } }, '返回'),
        ]),
      ]);
  },
}).mount();
