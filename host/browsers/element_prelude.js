// elements(): what the element nodes' helpers share, so that a search names the elements the nodes
// know. Gives w (the window), gone(x) (whether x, the document or an element a helper is called
// on, is out of its document: the helper then gives 'null'), idOf(e) (the element identifier,
// element_id.js's, in the maps kName.Ids, kName.NextId and kName.ById of the window), skip (the
// tags the nodes leave out), typeOf(e) (an element's node type), stringPropertiesOf(e,
// keys, p), cached and propertiesOf(e) (its text properties the nodes keep), snapshotOf(e),
// bodyOf(d), isFrame(e) and innerOf(e) (the element whose children a node shows). Takes nothing.
// Given: idText (id_text.js, given to the helpers too), kName (member_calls.txt).
() => {
  const w = window;
  if (!w[kName.Ids]) {
    w[kName.Ids] = new WeakMap();
    w[kName.NextId] = 0;
    w[kName.ById] = new Map();
  }
  const idOf = (e) => {
    let id = w[kName.Ids].get(e);
    if (id === undefined) {
      id = 'pw' + (++w[kName.NextId]);
      w[kName.Ids].set(e, id);
      w[kName.ById].set(id, new WeakRef(e));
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
  const gone = (x) => !x || (x.nodeType !== 9 && !x.isConnected);
  return {w, gone, idOf, skip, typeOf, stringPropertiesOf, cached, propertiesOf, snapshotOf, bodyOf, isFrame, innerOf};
}
