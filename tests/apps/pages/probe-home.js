// The probe page of the host tests: boxes with borders, radii and a shadow, and the circled quadrant
// image, at places the tests read back. Drawn in page units (750 across).
const { createApp, h } = Vue;

const box = { width: 200, height: 200 };

createApp({
  render: () =>
    h('div', {
      style: {
        flexDirection: 'column',
        alignItems: 'center',
        backgroundColor: '#FFFFFF',
        paddingTop: 40,
      },
    }, [
      h('div', {
        style: { width: 670, height: 160, backgroundColor: '#3296FA', borderRadius: 24 },
      }),
      h('div', {
        style: { width: 670, marginTop: 40, flexDirection: 'row', justifyContent: 'space-between' },
      }, [
        h('div', {
          style: { ...box, backgroundColor: '#FF9500', borderWidth: 8, borderStyle: 'solid', borderColor: '#222222' },
        }),
        h('div', {
          style: {
            ...box,
            backgroundColor: '#34C759',
            borderTopWidth: 16,
            borderTopStyle: 'solid',
            borderTopColor: '#AF52DE',
            borderTopLeftRadius: 48,
            borderBottomRightRadius: 48,
          },
        }),
        h('div', {
          style: { ...box, backgroundColor: '#5856D6', boxShadow: '0px 20px 20px #000000' },
        }),
      ]),
      h('image', {
        src: 'img/quadrants.png',
        style: { width: 320, height: 320, marginTop: 40, borderRadius: 160 },
      }),
    ]),
}).mount();
