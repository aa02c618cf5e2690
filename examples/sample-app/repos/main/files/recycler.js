// The recycler stage: a two-column waterfall over 500 cells of mixed heights. The button above it
// changes the data (every seventh cell goes, every fifth grows), which the recycler applies as a diff.
// Between them a recycle list: 40 rows of plain data drawn from two templates (chosen by each row's
// "type"), whose texts are bound to the row's fields.
const { createApp, h, ref } = Vue;

const colors = ['#3296FA', '#FF9500', '#34C759', '#5856D6', '#FF2D55', '#AF52DE'];
const rows = Array.from({ length: 40 }, (_, i) => (i % 3 === 0
  ? { type: 'title', title: '第 ' + (i / 3 + 1) + ' 组', count: '3 项' }
  : { type: 'item', name: '条目 ' + i, detail: '模板绑定 · 第 ' + i + ' 行' }));
const makeCells = () => Array.from({ length: 500 }, (_, i) => ({ id: i, height: 120 + (i * 37) % 160 }));

createApp({
  setup() {
    const cells = ref(makeCells());
    const updated = ref(false);
    const update = () => {
      cells.value = cells.value
        .filter((cell) => cell.id % 7 !== 3)
        .map((cell) => (cell.id % 5 === 0 ? { id: cell.id, height: cell.height + 60 } : cell));
      updated.value = true;
    };
    return () =>
      h('div', { style: { flex: 1, backgroundColor: '#F2F2F7' } }, [
        h('div', { style: { height: 100, flexDirection: 'row', alignItems: 'center', paddingLeft: 24 } }, [
          h('div', { style: { width: 220, height: 72, borderRadius: 36, backgroundColor: updated.value ? '#8E8E93' : '#3296FA',
                              alignItems: 'center', justifyContent: 'center' }, onClick: update }, [
            h('text', { style: { fontSize: 28, color: '#FFFFFF' } }, updated.value ? '已更新' : '更新数据'),
          ]),
          h('text', { style: { fontSize: 26, color: '#333333', marginLeft: 24 } }, cells.value.length + ' 个单元'),
        ]),
        h('recycle-list', { listData: rows, switch: 'type', alias: 'row', index: 'i',
                            style: { width: 750, height: 360, backgroundColor: '#FFFFFF' } }, [
          h('cell-slot', { case: 'title', style: { height: 64, flexDirection: 'row', alignItems: 'center',
                                                  paddingLeft: 24, backgroundColor: '#E5F0FE' } }, [
            h('text', { value: { '@binding': 'row.title' }, style: { fontSize: 28, color: '#3296FA', width: 500 } }),
            h('text', { value: { '@binding': 'row.count' }, style: { fontSize: 24, color: '#8E8E93' } }),
          ]),
          h('cell-slot', { case: 'item', style: { height: 96, justifyContent: 'center', paddingLeft: 24,
                                                 borderBottomWidth: 1, borderColor: '#E5E5EA' } }, [
            h('text', { value: { '@binding': 'row.name' }, style: { fontSize: 28, color: '#333333' } }),
            h('text', { value: { '@binding': 'row.detail' }, style: { fontSize: 22, color: '#8E8E93', marginTop: 4 } }),
          ]),
        ]),
        h('waterfall', { columnCount: 2, columnGap: 16, leftGap: 16, rightGap: 16, style: { flex: 1, width: 750 } },
          cells.value.map((cell) =>
            h('cell', { key: cell.id, style: { height: cell.height, marginBottom: 16, borderRadius: 12,
                                               backgroundColor: colors[cell.id % colors.length],
                                               alignItems: 'center', justifyContent: 'center' } }, [
              h('text', { style: { fontSize: 28, color: '#FFFFFF' } }, '#' + cell.id),
            ]))),
      ]);
  },
}).mount();
