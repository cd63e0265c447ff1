// The candidates of an element nodes' search below `this` (page_helpers.cpp, SearchExpression,
// says what it takes and the JSON text it gives). Given: elements (element_prelude.js).
function(property, text, tag, max) {
  const {gone, idOf, skip, typeOf, propertiesOf, bodyOf, isFrame, innerOf} = elements();
  if (gone(this)) return 'null';
  const lower = (c) => (c >= 65 && c <= 90 ? c + 32 : c);
  const looselySame = (a, b) => {
    if (a.length !== b.length) return false;
    for (let i = 0; i < a.length; ++i) {
      const x = a.charCodeAt(i), y = b.charCodeAt(i);
      if (x !== y && x < 128 && y < 128 && lower(x) !== lower(y)) return false;
    }
    return true;
  };
  // A pattern as a whole regular expression ignoring case, looser than the caller's rule (every
  // non-ASCII code unit stands for any non-ASCII one); null for a plain text (then looselySame
  // decides alone) or a pattern the engine refuses (undefined: the caller walks).
  const patternOf = (p) => {
    if (p.indexOf('*') < 0 && p.indexOf('?') < 0) return null;
    let source = '^';
    for (let i = 0; i < p.length; ++i) {
      const c = p[i];
      if (c === '*' && p[i + 1] === '*') {
        source += '\\*';
        ++i;
      } else if (c === '*') source += '[\\s\\S]*';
      else if (c === '?') source += '(?:[\\s\\S]|$)';
      else if (c.charCodeAt(0) >= 128) source += '[^\\x00-\\x7f]';
      else source += c.replace(/[\\^$.*+?()[\]{}|\/]/g, '\\$&');
    }
    try {
      return new RegExp(source + '$', 'i');
    } catch (e) {
      return undefined;
    }
  };
  const mask = patternOf(text), tagMask = patternOf(tag);
  if (mask === undefined || tagMask === undefined) return JSON.stringify({complete: false, found: []});
  const tagMatches = (t) => tag === '' || looselySame(t, tag) || (tagMask !== null && tagMask.test(t));
  const valueOf = (e) => {
    try {
      if (property === 'tagName') return e.tagName;
      if (property === 'idStr') return idText(e);
      if (property === 'nameStr') return e.getAttribute('name') || '';
      if (!(property in e)) return null;
      const v = e[property];
      return typeof v === 'string' ? v : null;
    } catch (x) {
      return null;  // an element whose property raises is no candidate
    }
  };
  const root = innerOf(this);
  if (!root) return JSON.stringify({complete: true, found: []});  // a frame the page cannot reach
  // The element whose node holds x's node: its parent, or for an element right below a frame's
  // body the frame.
  const upOf = (x) => {
    const p = x.parentElement;
    if (p === root) return p;
    const d = x.ownerDocument;
    if (p && p === bodyOf(d) && d.defaultView && d.defaultView.frameElement) return d.defaultView.frameElement;
    return p;
  };
  // The chain of links from the first element below the root down to `e`; null when `e` or an
  // element above it is left out of the nodes.
  const chainOf = (e) => {
    const chain = [];
    for (let x = e; x && x !== root; x = upOf(x)) {
      if (skip.has(x.tagName)) return null;
      const type = typeOf(x), label = idText(x) || x.getAttribute('name') || '';
      let index = 0;  // only an element without id or name is known by it
      for (let y = label ? null : x.previousElementSibling; y; y = y.previousElementSibling) {
        if (!skip.has(y.tagName) && typeOf(y) === type) ++index;
      }
      chain.push([idOf(x), type, label, index, propertiesOf(x)]);
    }
    return chain.reverse();
  };
  const found = [];
  let complete = true;
  // Every element below r in document order (a depth-first walk along the child and sibling links,
  // which costs less per element than an indexed collection), a frame's document's elements right
  // after the frame; false once the list is full. A document without frames costs no test per
  // element for them.
  const scan = (r) => {
    const d = r.ownerDocument;
    const frames = d.getElementsByTagName('iframe').length !== 0 || d.getElementsByTagName('frame').length !== 0;
    let e = r.firstElementChild;
    while (e) {
      if (tagMatches(e.tagName)) {
        const v = valueOf(e);
        if (v !== null && (looselySame(v, text) || (mask && mask.test(v)))) {
          const chain = chainOf(e);
          if (chain) {
            if (found.length >= max) {
              complete = false;
              return false;
            }
            found.push(chain);
          }
        }
      }
      if (frames && isFrame(e)) {
        const inner = innerOf(e);
        if (inner && !scan(inner)) return false;
      }
      let next = e.firstElementChild;
      while (!next && e && e !== r) {  // e is null only when a getter of the page took it out
        next = e.nextElementSibling;
        if (!next) e = e.parentElement;
      }
      e = next;
    }
    return true;
  };
  scan(root);
  return JSON.stringify({complete, found});
}
