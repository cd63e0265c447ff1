const w = window;
if (!w.__pwIds) {
  w.__pwIds = new WeakMap();
  w.__pwNextId = 0;
  w.__pwById = new Map();
}
if (!this || (this.nodeType !== 9 && !this.isConnected)) return 'null';
const idOf = (e) => {
  let id = w.__pwIds.get(e);
  if (id === undefined) {
    id = 'pw' + (++w.__pwNextId);
    w.__pwIds.set(e, id);
    w.__pwById.set(id, new WeakRef(e));
  }
  return id;
};
const skip = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'LINK', 'META', 'TITLE', 'HEAD', 'BASE']);
const named = {
  TEXTAREA: 'Textarea',
  SELECT: 'Select',
  IMG: 'Image',
  TABLE: 'Table',
  FORM: 'Form',
  LABEL: 'Label',
  UL: 'List',
  OL: 'List',
  LI: 'ListItem',
  IFRAME: 'Frame',
  FRAME: 'Frame'
};
const typeOf = (e) => {
  const t = e.tagName;
  if (t === 'A') return 'Link';
  if (t === 'BUTTON') return 'Button';
  if (t === 'INPUT') {
    const k = (e.getAttribute('type') || 'text').toLowerCase();
    if (k === 'checkbox') return 'Checkbox';
    if (k === 'radio') return 'RadioButton';
    if (k === 'button' || k === 'submit' || k === 'reset' || k === 'image') return 'Button';
    if (k === 'password') return 'PasswordBox';
    return 'Textbox';
  }
  if (named[t]) return named[t];
  if (/^H[1-6]$/.test(t)) return 'Heading';
  return 'Panel';
};
// The element's id attribute as its "id" property reflects it (a form's "id" may be one of its
// controls, named "id").
const idText = (e) => {
  const v = e.id;
  return typeof v === 'string' ? v : e.getAttribute('id') || '';
};
// The string properties of `keys` the element has, added to `p`.
const stringPropertiesOf = (e, keys, p) => {
  for (const k of keys) {
    try {
      if (!(k in e)) continue;
      const v = e[k];
      if (typeof v === 'string') p[k] = v;
    } catch (x) {
    }  // a property that raises is left out
  }
  return p;
};
const cached = ['id', 'name', 'className', 'type', 'title', 'alt', 'href', 'src'];
const propertiesOf = (e) => stringPropertiesOf(e, cached, {nameStr: e.getAttribute('name') || ''});
// What the element object answers from the read while the document is unchanged, beside the
// tag and the cached properties: the tab index of the elements that take the focus and the
// width and height attributes of images ([tabIndex or null, width, height], 0 when neither
// applies). Elements of frames' documents have none (null: their changes are not counted).
const focusable = new Set(['A', 'AREA', 'BUTTON', 'OBJECT', 'SELECT', 'TEXTAREA', 'INPUT']);
const snapshotOf = (e) => {
  if (e.ownerDocument !== document) return null;
  const t = e.tagName;
  if (t === 'IMG') return [null, e.getAttribute('width'), e.getAttribute('height')];
  return focusable.has(t) ? [e.tabIndex, null, null] : 0;
};
const bodyOf = (d) => d.body || d.documentElement;
const isFrame = (e) => e.tagName === 'IFRAME' || e.tagName === 'FRAME';
// The element whose children a node shows: a document's body; a frame's document's body (null
// when the page cannot reach that document: another site's); any other element itself.
const innerOf = (e) => {
  if (e.nodeType === 9) return bodyOf(e);
  if (!isFrame(e)) return e;
  let d = null;
  try {
    d = e.contentDocument;
  } catch (x) {
    d = null;
  }
  return d ? bodyOf(d) : null;
};
