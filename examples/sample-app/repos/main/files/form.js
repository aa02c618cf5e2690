// The form stage: the secure password field on its own keyboard (its keys in their fixed order, so that
// the walk's pictures repeat; by default the field shuffles them). The button
// closes the keyboard and shows how many characters were typed and the size of the field's envelope of
// them, which only the platform's server can open.
const { createApp, h, ref } = Vue;

createApp({
  setup() {
    const field = ref(null);
    const summary = ref('未确认');
    const confirm = () => {
      field.value.kbdClose();
      field.value.getKbdLength((length) => {
        field.value.getValue((envelope) => {
          summary.value = '已输入 ' + length + ' 位，信封 ' + String(envelope).length + ' 字节';
        });
      });
    };
    return () =>
      h('div', { style: { flex: 1, backgroundColor: '#FFFFFF', padding: 32 } }, [
        h('text', { style: { fontSize: 30, color: '#333333' } }, '交易密码'),
        h('password-input', { ref: field, kbdType: 'Number', kbdRandom: 'false', placeholder: '请输入 6 位数字',
                              style: { width: 686, height: 88, marginTop: 16, borderWidth: 2, borderStyle: 'solid',
                                       borderColor: '#C7C7CC', borderRadius: 12, fontSize: 36 } }),
        h('div', { style: { width: 686, height: 88, marginTop: 32, borderRadius: 44, backgroundColor: '#3296FA',
                            alignItems: 'center', justifyContent: 'center' }, onClick: confirm }, [
          h('text', { style: { fontSize: 30, color: '#FFFFFF' } }, '确认'),
        ]),
        h('text', { style: { fontSize: 28, color: '#333333', marginTop: 32 } }, summary.value),
      ]);
  },
}).mount();
