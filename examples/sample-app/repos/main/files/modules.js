// The modules stage: the stage context and device information, storage (a visit counter), stream (the
// platform server's clock, fetched through the worker's mapped host), a web socket to the echo the
// app's registry names (it sends a greeting and shows what comes back), a QR code made by the qr-code
// module and one read by its scan screen from what the camera sees, biometrics (what the scripted
// sensor answers), a page pushed by the navigator module, the gesture lock, the pie chart and the map
// with markers; a timer that answers after half a second and the clipboard, written and read back.
const { createApp, h, ref, onMounted } = Vue;
const context = requireModule('context');
const device = requireModule('device-info');
const qr = requireModule('qr-code');
const fingerprint = requireModule('fingerprint');
const storage = requireModule('storage');
const stream = requireModule('stream');
const timer = requireModule('timer');
const clipboard = requireModule('clipboard');
const socket = requireModule('webSocket');
const navigator = requireModule('navigator');

// The echo peer, named by the app's registry.
const echo = String(context.getRegistryString('echo_server') || '');

const pie = JSON.stringify([
  { percent: 0.4, color: '#3296FA' }, { percent: 0.25, color: '#FF9500' },
  { percent: 0.2, color: '#34C759' }, { percent: 0.15, color: '#FF2D55' },
]);

createApp({
  setup() {
    const model = ref('');
    const screen = ref('');
    const code = ref('');
    const bio = ref('未验证');
    const pattern = ref('');
    const visits = ref('');
    const fetched = ref('');
    const timed = ref('等待中');
    const pasted = ref('');
    const echoed = ref('未连接');
    const scanned = ref('未扫描');
    onMounted(() => {
      device.getModel((answer) => { model.value = String(answer); });
      device.getScreenSize((answer) => { screen.value = String(answer); });
      storage.getItem('visits', (got) => {
        const count = got && got.result === 'success' ? Number(got.data) + 1 : 1;
        storage.setItem('visits', String(count), () => { visits.value = '第 ' + count + ' 次'; });
      });
      // The platform server, reached through the worker's local proxy under the prefix the central
      // configuration maps to it ("/platform"): it answers its clock in decimal seconds.
      const proxy = context.proxyGetAddress();
      if (proxy) {
        stream.fetch({ method: 'GET', url: 'http://' + proxy + '/platform/timesync', type: 'text' }, (answer) => {
          const clock = answer.ok && /^[0-9]+$/.test(String(answer.data).trim());
          fetched.value = answer.status + (clock ? ' 平台服务器时间已读' : ' ' + answer.statusText);
        });
      } else {
        fetched.value = '无代理';
      }
      if (echo.indexOf('ws://') === 0) {
        socket.onopen(() => { echoed.value = '已连接'; socket.send('你好 ZEV'); });
        socket.onmessage((message) => { echoed.value = '回声 ' + message.data; });
        socket.onerror(() => { echoed.value = '连接失败'; });
        socket.WebSocket(echo, '');
      } else {
        echoed.value = '无回声地址';
      }
      timer.setTimeout(() => { timed.value = '500 毫秒后到达'; }, 500);
      clipboard.setString('ZEVCore 示例');
      clipboard.getString((got) => { pasted.value = got.result === 'success' ? got.data : '读取失败'; });
      qr.createQRCodeWithSize('https://zevcore.example/sample', 240, (answer) => {
        const made = typeof answer === 'string' ? JSON.parse(answer) : answer;
        // The module's file is served to the page by the worker, under the address the context maps it to.
        code.value = made && made.path ? context.getMappedFileUrl(made.path) : '';
      });
    });
    const verify = () => {
      fingerprint.identify((answer) => { bio.value = String(typeof answer === 'object' ? JSON.stringify(answer) : answer); });
    };
    // The scan screen reads codes from what the camera sees.
    const scan = () => {
      qr.scanQRcode((text) => { scanned.value = text ? String(text) : '未识别'; });
    };
    // A page of this app pushed by the navigator module, outside the worker's stages.
    const pushPage = () => {
      navigator.push({ url: 'http://' + context.proxyGetAddress() + '/pushed.js', animated: 'false' }, () => {});
    };
    const line = (label, value) =>
      h('div', { style: { flexDirection: 'row', height: 56, alignItems: 'center' } }, [
        h('text', { style: { fontSize: 26, color: '#8E8E93', width: 200 } }, label),
        h('text', { style: { fontSize: 26, color: '#333333', width: 470, lines: 1 } }, value),
      ]);
    return () =>
      h('scroller', { style: { flex: 1, width: 750, backgroundColor: '#FFFFFF' } }, [
        h('div', { style: { padding: 32 } }, [
          line('阶段', context.navigationGetCurrent() || 'main.modules'),
          line('设备型号', model.value),
          line('屏幕', screen.value),
          line('指纹', bio.value),
          line('存储', visits.value),
          line('网络', fetched.value),
          line('套接字', echoed.value),
          line('扫码', scanned.value),
          line('定时器', timed.value),
          line('剪贴板', pasted.value),
          h('div', { style: { flexDirection: 'row', marginTop: 16, alignItems: 'center' } }, [
            code.value ? h('image', { src: code.value, style: { width: 240, height: 240 } })
                       : h('div', { style: { width: 240, height: 240, backgroundColor: '#F2F2F7' } }),
            h('vell-chart-pie', { data: pie, ratio: '0.5', animEnable: 'false', style: { width: 240, height: 240, marginLeft: 40 } }),
          ]),
          h('div', { style: { flexDirection: 'row', marginTop: 24 } }, [
            h('div', { style: { width: 300, height: 72, borderRadius: 36, backgroundColor: '#34C759',
                                alignItems: 'center', justifyContent: 'center' }, onClick: verify }, [
              h('text', { style: { fontSize: 28, color: '#FFFFFF' } }, '指纹验证'),
            ]),
            h('div', { style: { width: 300, height: 72, marginLeft: 40, borderRadius: 36, backgroundColor: '#3296FA',
                                alignItems: 'center', justifyContent: 'center' }, onClick: scan }, [
              h('text', { style: { fontSize: 28, color: '#FFFFFF' } }, '扫一扫'),
            ]),
          ]),
          h('div', { style: { width: 300, height: 72, marginTop: 24, borderRadius: 36, backgroundColor: '#FF9500',
                              alignItems: 'center', justifyContent: 'center' }, onClick: pushPage }, [
            h('text', { style: { fontSize: 28, color: '#FFFFFF' } }, '导航推入'),
          ]),
          h('text', { style: { fontSize: 26, color: '#333333', marginTop: 24 } }, '手势锁 ' + pattern.value),
          h('vell-lockview', { style: { width: 400, height: 400, marginTop: 8 },
                               // The component names its event "onComplete", so its listener is "onOnComplete".
                               onOnComplete: (e) => { pattern.value = e.text || ''; } }),
          h('vell-amap', { center: [114.306812, 30.582582], zoom: 13, style: { width: 686, height: 400, marginTop: 24 } }, [
            h('vell-amap-marker', { position: [114.306812, 30.582582], title: '武汉' }),
            h('vell-amap-marker', { position: [114.32, 30.59], title: '江岸' }),
          ]),
        ]),
      ]);
  },
}).mount();
