// The sample's first stage: text and rich text, an image, a horizontal scroller that snaps to its cards
// and a list of 200 rows under sticky section headers, with pull to refresh and load more. The first
// section's rows open the app's other stages. Drawn in page units (750 across).
const { createApp, h, ref, nextTick } = Vue;
const context = requireModule('context');

const pages = [
  { title: '瀑布流与回收器', stage: 'main.recycler' },
  { title: '媒体：画布与网页', stage: 'main.media' },
  { title: '模块：设备、二维码、地图、图表', stage: 'main.modules' },
  { title: '表单：安全密码输入', stage: 'main.form' },
  { title: '网页阶段：关于', stage: 'main.about' },
];
const cardColors = ['#3296FA', '#FF9500', '#34C759', '#5856D6', '#FF2D55', '#AF52DE', '#5AC8FA', '#FFCC00'];

createApp({
  setup() {
    const refreshing = ref(false);
    const refreshed = ref(0);
    const loading = ref(false);
    const sections = ref(20);
    // The data is local, so a refresh or a load ends as soon as its "show" has been rendered.
    const onRefresh = () => {
      refreshing.value = true;
      nextTick(() => {
        refreshed.value++;
        refreshing.value = false;
      });
    };
    const onLoading = () => {
      loading.value = true;
      nextTick(() => {
        sections.value += 2;
        loading.value = false;
      });
    };
    const row = (title, onClick, accent) =>
      h('cell', { style: { height: 88, paddingLeft: 32, justifyContent: 'center', borderBottomWidth: 1,
                           borderBottomStyle: 'solid', borderBottomColor: '#E5E5EA', backgroundColor: '#FFFFFF' },
                  onClick }, [
        h('text', { style: { fontSize: 30, color: accent ? '#3296FA' : '#333333' } }, title),
      ]);
    const header = (title) =>
      h('header', { style: { height: 56, paddingLeft: 32, justifyContent: 'center', backgroundColor: '#F2F2F7' } }, [
        h('text', { style: { fontSize: 26, color: '#8E8E93' } }, title),
      ]);
    return () => {
      const list = [
        h('refresh', { display: refreshing.value ? 'show' : 'hide', onRefresh,
                       style: { height: 100, width: 750, alignItems: 'center', justifyContent: 'center' } }, [
          h('text', { style: { fontSize: 26, color: '#8E8E93' } }, '松开刷新'),
        ]),
        header('页面'),
        ...pages.map((page) => row(page.title, () => context.launchStage(page.stage), true)),
      ];
      for (let s = 1; s < sections.value; s++) {
        list.push(header('第 ' + s + ' 组'));
        for (let r = 0; r < 10; r++) {
          list.push(row('第 ' + s + ' 组 · 第 ' + (r + 1) + ' 行', undefined, false));
        }
      }
      list.push(h('loading', { display: loading.value ? 'show' : 'hide', onLoading,
                               style: { height: 80, width: 750, alignItems: 'center', justifyContent: 'center' } }, [
        h('text', { style: { fontSize: 26, color: '#8E8E93' } }, '加载更多…'),
      ]));
      return h('div', { style: { flex: 1, backgroundColor: '#FFFFFF' } }, [
        h('div', { style: { flexDirection: 'row', alignItems: 'center', padding: 24 } }, [
          h('image', { src: 'img/quadrants.png', style: { width: 120, height: 120, borderRadius: 60 } }),
          h('div', { style: { marginLeft: 24, flex: 1 } }, [
            h('text', { style: { fontSize: 40, fontWeight: 'bold', color: '#222222' } }, 'ZEVCore 示例'),
            h('richtext', {
              style: { width: 560, marginTop: 8 },
              value: [
                { type: 'span', style: { fontSize: 26, color: '#333333' }, attr: { value: '文本、' } },
                { type: 'span', style: { fontSize: 26, color: '#FF2D55', fontWeight: 'bold' }, attr: { value: '富文本' } },
                { type: 'span', style: { fontSize: 26, color: '#333333' }, attr: { value: '、图片与列表；已刷新 ' } },
                { type: 'span', style: { fontSize: 26, color: '#3296FA' }, attr: { value: String(refreshed.value) } },
                { type: 'span', style: { fontSize: 26, color: '#333333' }, attr: { value: ' 次' } },
              ],
            }),
          ]),
        ]),
        h('scroller', { scrollDirection: 'horizontal', scrollSnap: true, showScrollbar: false,
                        style: { height: 140, width: 750, flexDirection: 'row' } },
          cardColors.map((color, i) =>
            h('div', { style: { width: 300, height: 120, marginLeft: 24, borderRadius: 16, backgroundColor: color,
                                alignItems: 'center', justifyContent: 'center' } }, [
              h('text', { style: { fontSize: 32, color: '#FFFFFF' } }, '卡片 ' + (i + 1)),
            ]))),
        h('list', { style: { flex: 1, width: 750 }, loadmoreoffset: 40 }, list),
      ]);
    };
  },
}).mount();
