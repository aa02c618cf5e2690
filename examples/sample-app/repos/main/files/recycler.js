// The recycler stage: a two-column waterfall over 500 cells of mixed heights. The button above it
// changes the data (every seventh cell goes, every fifth grows), which the recycler applies as a diff.
const { createApp, h, ref } = Vue;

const colors = ['#3296FA', '#FF9500', '#34C759', '#5856D6', '#FF2D55', '#AF52DE'];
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
