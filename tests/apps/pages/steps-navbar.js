// The navigation-bar page of the host tests: a box (top left) that pushes the app's "navbar-pushed.js"
// with the navigator module. The pushed page sets the bar's title, colour (blue) and a right item, then
// shows the bar; a box below it turns from red to green once the right item was tapped.
const { createApp, h, ref } = Vue;
const navigator = requireModule('navigator');
const context = requireModule('context');

const pushed = typeof __NAVBAR_PUSHED__ !== 'undefined';
createApp({
  setup() {
    const taps = ref(0);
    if (pushed) {
      navigator.setNavBarTitle({ title: '栏' }, () => {});
      navigator.setNavBarBackgroundColor({ backgroundColor: '#0000FF' }, () => {});
      navigator.setNavBarRightItem({ title: '点我', titleColor: '#FFFFFF' }, () => {});
      navigator.setNavBarHidden({ hidden: 0 }, () => {});
      onPageEvent('clickrightitem', () => { taps.value += 1; });
    }
    const push = () => {
      navigator.push({ url: 'http://' + context.proxyGetAddress() + '/navbar-pushed.js', animated: 'false' }, () => {});
    };
    return () =>
      h('div', { style: { flex: 1, backgroundColor: '#FFFFFF' } }, pushed
        ? [h('div', { style: { position: 'absolute', left: 0, top: 200, width: 750, height: 300,
                               backgroundColor: taps.value > 0 ? '#00FF00' : '#FF0000' } })]
        : [h('div', { style: { position: 'absolute', left: 0, top: 0, width: 300, height: 200, backgroundColor: '#000000' },
                      onClick: push })]);
  },
}).mount();
