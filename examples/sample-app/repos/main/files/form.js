// The form stage: the secure password field on its own keyboard (its keys in their fixed order, so that
// the walk's pictures repeat; by default the field shuffles them). The button
// closes the keyboard and shows how many characters were typed and the size of the field's envelope of
// them, which only the platform's server can open: it is sent there, and the page shows that it opened. Below it: a text input, a switch, a text area and a
// date input (its wheel panel opens on a tap), their values echoed in a line, and a city chosen on the
// picker module's wheel. A global event listener counts the secure keyboard's text changes.
// Confirming also shows a toast through the modal module.
const { createApp, h, ref } = Vue;
const modal = requireModule('modal');
const picker = requireModule('picker');
const stream = requireModule('stream');
const context = requireModule('context');
const globalEvent = requireModule('globalEvent');

createApp({
  setup() {
    const field = ref(null);
    const summary = ref('未确认');
    const opened = ref('');
    const name = ref('');
    const notify = ref(false);
    const remark = ref('');
    const day = ref('2026-12-18');
    const city = ref('武汉');
    const keyEvents = ref(0);
    // The secure keyboard announces every change of the field's text as a global event.
    globalEvent.addEventListener('vxDelegateTextLength', () => { keyEvents.value += 1; });
    const cities = ['武汉', '北京', '上海', '深圳', '成都'];
    const chooseCity = () => {
      picker.pick({ items: cities, index: cities.indexOf(city.value), title: '城市' }, (answer) => {
        if (answer.result === 'success') {
          city.value = cities[Number(answer.data)];
        }
      });
    };
    const confirm = () => {
      field.value.kbdClose();
      field.value.getKbdLength((length) => {
        field.value.getValue((envelope) => {
          summary.value = '已输入 ' + length + ' 位，信封 ' + String(envelope).length + ' 字节';
          modal.toast({ message: '密码已加密', duration: 1 });
          // Only the platform server opens the envelope (reached through the worker's mapped host); the
          // page shows whether it did, never what was in it.
          stream.fetch({ method: 'POST', url: 'http://' + context.proxyGetAddress() + '/platform/dev/field-envelope',
                         body: String(envelope), type: 'text' }, (answer) => {
            opened.value = answer.status === 200 ? '平台服务器已解开信封' : '信封未解开 ' + answer.status;
          });
        });
      });
    };
    const box = (height) => ({ width: 686, height, marginTop: 24, paddingLeft: 16, borderWidth: 2, borderStyle: 'solid',
                                 borderColor: '#C7C7CC', borderRadius: 12, fontSize: 28, color: '#333333' });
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
        h('text', { style: { fontSize: 28, color: '#333333', marginTop: 32 } },
          summary.value + (opened.value ? ' · ' + opened.value : '')),
        h('input', { type: 'text', value: name.value, placeholder: '姓名', onInput: (e) => { name.value = e.value; },
                     style: box(80) }),
        h('div', { style: { flexDirection: 'row', alignItems: 'center', height: 80, marginTop: 24 } }, [
          h('text', { style: { fontSize: 28, color: '#333333', width: 200 } }, '通知'),
          h('switch', { checked: notify.value, onChange: (e) => { notify.value = e.value; } }),
        ]),
        h('textarea', { value: remark.value, rows: 3, placeholder: '备注', onInput: (e) => { remark.value = e.value; },
                        style: box(160) }),
        h('input', { type: 'date', value: day.value, min: '2026-01-01', max: '2027-12-31',
                     onChange: (e) => { day.value = e.value; }, style: box(80) }),
        h('div', { style: Object.assign(box(80), { justifyContent: 'center' }), onClick: chooseCity }, [
          h('text', { style: { fontSize: 28, color: '#333333' } }, '城市 ' + city.value),
        ]),
        h('text', { style: { fontSize: 26, color: '#8E8E93', marginTop: 24 } },
          '姓名 ' + (name.value || '—') + ' · 通知 ' + (notify.value ? '开' : '关') + ' · 日期 ' + day.value),
        h('text', { style: { fontSize: 26, color: '#8E8E93', marginTop: 16 } },
          '城市 ' + city.value + ' · 键盘事件 ' + keyEvents.value + ' 次'),
      ]);
  },
}).mount();
