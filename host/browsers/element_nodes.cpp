#include "host/browsers/element_nodes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>

#include "core/host/invoke_expressions.h"
#include "browser/keys.h"
#include "host/browsers/child_calls.h"
#include "host/browsers/input_actions.h"
#include "host/browsers/numbered_ids.h"
#include "host/tree/node_context.h"
#include "interfaces/ProbewrightHost_ids.h"
#include "platform/kernel/clock.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/strings.h"

namespace pw::host {

using browser::BrowserError;
using browser::Json;

namespace {

// The property that holds an element node's element identifier.
constexpr GUID kElementIdProperty = MakeGuid("{B3F1D6E2-7A4C-4E59-8C21-5D0F3A9E6B47}");
// ... and the number of the page's document it belongs to.
constexpr GUID kElementDocumentProperty = MakeGuid("{0C7E4B19-93D2-4F6A-B5E8-2A61D7C3F094}");

// What the two helpers below share: the element identifiers (ElementId's of the page side, kept on the page's
// window), the elements left out of the nodes, an element's node type and its cached text
// properties. Both must agree on these, or a search would name elements the nodes do not know.
constexpr const char* kElementHelperPrelude = R"(
  const w = window;
  if (!w.__pwIds) { w.__pwIds = new WeakMap(); w.__pwNextId = 0; w.__pwById = new Map(); }
  if (!this || (this.nodeType !== 9 && !this.isConnected)) return 'null';
  const idOf = (e) => {
    let id = w.__pwIds.get(e);
    if (id === undefined) { id = 'pw' + (++w.__pwNextId); w.__pwIds.set(e, id); w.__pwById.set(id, new WeakRef(e)); }
    return id;
  };
  const skip = new Set(['SCRIPT', 'STYLE', 'NOSCRIPT', 'TEMPLATE', 'LINK', 'META', 'TITLE', 'HEAD', 'BASE']);
  const named = {TEXTAREA: 'Textarea', SELECT: 'Select', IMG: 'Image', TABLE: 'Table', FORM: 'Form',
                 LABEL: 'Label', UL: 'List', OL: 'List', LI: 'ListItem', IFRAME: 'Frame', FRAME: 'Frame'};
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
  const cached = ['id', 'name', 'className', 'type', 'title', 'alt', 'href', 'src'];
  const propertiesOf = (e) => {
    const p = {nameStr: e.getAttribute('name') || ''};
    for (const k of cached) {
      try {
        if (!(k in e)) continue;
        const v = e[k];
        if (typeof v === 'string') p[k] = v;
      } catch (x) {}  // a property that raises is left out
    }
    return p;
  };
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
    try { d = e.contentDocument; } catch (x) { d = null; }
    return d ? bodyOf(d) : null;
  };
)";

// The elements below `this` (the document: below its body; a frame: below its document's body)
// as a JSON text
// [[identifier, type, id-or-name, index among the same type, tag, id, properties, children, role],
// ...]; null when `this` is gone. The identifiers are the page side's ElementId's; properties holds the
// element's text properties among `cached` that it has; children is the same list for the
// element's own children when `deep`, else null; role is the element's ARIA role attribute (empty
// without one).
constexpr const char* kLevelHelperRest = R"(
  const levelOf = (root) => {
    const counts = new Map(), out = [];
    if (!root) return out;
    for (const e of root.children) {
      if (skip.has(e.tagName)) continue;
      const type = typeOf(e);
      const index = counts.has(type) ? counts.get(type) + 1 : 0;
      counts.set(type, index);
      out.push([idOf(e), type, idText(e) || e.getAttribute('name') || '', index, e.tagName, idText(e), propertiesOf(e),
                deep ? levelOf(innerOf(e)) : null, e.getAttribute('role') || '', snapshotOf(e)]);
    }
    return out;
  };
  return JSON.stringify(levelOf(innerOf(this)));
})";

// The candidates of a search below `this` (the document: below its body), in the order of the
// element nodes (depth first, the same elements as the level helper, a frame's document's
// elements right after the frame): elements whose tag may equal
// `tag` (empty: any) and whose `property` (one of the names the nodes answer from the element:
// tagName, idStr and the cached text properties) may equal `text` ignoring case or match it as a
// mask. "May": the test is looser than the caller's own (non-ASCII code units compare as equal, a
// mask is tried as a complete regular expression), never stricter. Answers JSON
// {"complete": bool, "found": [[link, ...], ...]}, a link per level from the first element below
// `this` down to the candidate: [identifier, type, id-or-name, index among the same type,
// properties]; null when `this` is gone.
constexpr const char* kSearchHelperRest = R"(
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
      if (c === '*' && p[i + 1] === '*') { source += '\\*'; ++i; }
      else if (c === '*') source += '[\\s\\S]*';
      else if (c === '?') source += '(?:[\\s\\S]|$)';
      else if (c.charCodeAt(0) >= 128) source += '[^\\x00-\\x7f]';
      else source += c.replace(/[\\^$.*+?()[\]{}|\/]/g, '\\$&');
    }
    try { return new RegExp(source + '$', 'i'); } catch (e) { return undefined; }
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
            if (found.length >= max) { complete = false; return false; }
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
})";

// The document's change count (dom_object.h): every helper that answers what the element nodes
// keep reads it in its own evaluation.
constexpr const char* kChangeCounter = browser::page_side::kChangeCounterScript;

// Where a found element's node lies, as statements of both found-elements helpers: `d` the page's
// document and `root` its body; whether x may hold a node itself (`selfOk`: not a frame document's
// body or root, no element left out), and the element whose node holds x's node (`upOf`: its
// parent, or for an element right below a frame's body the frame).
constexpr const char* kFoundPlaceScript = R"(
  const d = document, root = bodyOf(d);
  const selfOk = (x) => {
    const od = x.ownerDocument;
    return !(od !== d && (x === bodyOf(od) || x === od.documentElement)) && !skip.has(x.tagName);
  };
  const upOf = (x) => {
    const od = x.ownerDocument;
    const p = x.parentElement;
    return od !== d && p === bodyOf(od) ? (od.defaultView ? od.defaultView.frameElement : null) : p;
  };
)";

// The elements a search found (`list`, a result of the page's document and its frames) as their
// test objects' chains, in one evaluation: a JSON text {"changes": the document's change count,
// "found": [[chain, carried], ...]}, chain the level items (as the level helper writes them,
// without children) from the body's child down to the element (an element whose item came
// earlier in the answer, such as the list above a thousand found items, by its identifier alone),
// carried the element's
// "innerText" and "textContent" (each when at most 4096 characters long). Null when an element of the list has no test
// object (no element, outside the bodies, below an element the nodes leave out, in a frame the page cannot reach): the
// caller then takes the elements one by one.
constexpr const char* kFoundHelperRest = R"(
  const indexes = new Map();  // a parent's children's indexes among the same type
  const indexOf = (x) => {
    const p = x.parentElement;
    let m = indexes.get(p);
    if (!m) {
      m = new Map();
      const counts = new Map();
      for (const c of p.children) {
        if (skip.has(c.tagName)) continue;
        const type = typeOf(c);
        const i = counts.has(type) ? counts.get(type) + 1 : 0;
        counts.set(type, i);
        m.set(c, i);
      }
      indexes.set(p, m);
    }
    return m.get(x) || 0;
  };
  const itemOf = (x) => [idOf(x), typeOf(x), idText(x) || x.getAttribute('name') || '', indexOf(x), x.tagName, idText(x),
                         propertiesOf(x), null, x.getAttribute('role') || '', snapshotOf(x)];
  const written = new Set();  // the elements whose items this answer holds already
  const chainOf = (e) => {
    const chain = [], elements = [];
    let x = e;
    while (x && x !== root) {
      if (!selfOk(x)) return null;
      chain.push(written.has(x) ? idOf(x) : itemOf(x));
      elements.push(x);
      x = upOf(x);
    }
    if (x !== root || e === root) return null;
    for (const y of elements) written.add(y);
    return chain.reverse();
  };
  const shortText = (v) => (typeof v === 'string' && v.length <= 4096 ? v : undefined);
  const found = [];
  for (const e of list) {
    if (!e || e.nodeType !== 1) return null;
    const chain = chainOf(e);
    if (!chain) return null;
    const carried = {};
    const inner = shortText(e.innerText), content = shortText(e.textContent);
    if (inner !== undefined) carried.innerText = inner;
    if (content !== undefined) carried.textContent = content;
    found.push([chain, carried]);
  }
  return JSON.stringify({changes: w.__pwChanges, found});
})";

// The elements a search found (`list`) as a search answers them: by their identifiers alone,
// column by column, a JSON text {"changes": the document's change count, "base", "dir", "ids":
// [identifier ("pw" and a number written as that number), ...], "inner": [innerText, ...],
// "content": [textContent, ...] or 1 alone when each is its innerText, "properties": [...]}, each
// text as above or null when longer (a textContent 1 when it is its innerText), properties the
// element's text properties among `cached` with "nameStr" (the level helper's) that are not empty
// (and "idStr", the id attribute, where a control named "id" stands for the element's "id"):
// 0 for none, the bare fragment for an "href" alone that is a fragment of the document's address,
// else an object ("href" may be written without "base", the document's address without its
// fragment, or its folder "dir"). ParseFoundElements reads it back into one entry per element
// (a search reads it into one NamedElement each, without an entry).
// Null as above when an element of the list has no test object (each element's ancestors are
// looked at once: a known ancestor answers for those below it). Where the element's node lies in
// the tree is asked for later, and only when needed, with kFoundHelperRest for that one element.
// A long answer comes in batches, so that the host reads each while the page writes the next:
// called with the list alone, the helper names all of it unless the first kProbe elements promise
// an answer of more than kWhole characters; then it names the first ones, up to about kBatch
// characters, keeps the list on the window (kFoundListsName, the last sixteen) and adds "more":
// [key, the next element's index, the number named, the list's length]. Called with (list, from,
// key, count) it names `count` elements from `from` on, and lets the kept list go with the last.
constexpr const char* kFoundIdsRest = R"(
  const known = new Map();  // an element and whether it has a test object
  // The found element itself is not kept (found elements rarely hold each other), nor an element
  // with one child: the parent's answer, known after the first of its children, answers for them.
  const path = [];
  const hasNode = (e) => {
    if (e === root || !e || !selfOk(e)) return false;
    let x = upOf(e);
    if (x === root) return true;
    if (!x) return false;
    const first = known.get(x);
    if (first !== undefined) return first;
    path.length = 0;
    let ok = false;
    for (;;) {
      if (x === root) { ok = true; break; }
      if (!x) break;
      const k = known.get(x);
      if (k !== undefined) { ok = k; break; }
      if (!selfOk(x)) break;
      if (x.childElementCount !== 1) path.push(x);  // an only child's parent serves no other
      x = upOf(x);
    }
    for (const y of path) known.set(y, ok);
    return ok;
  };
  const shortText = (v) => (typeof v === 'string' && v.length <= 4096 ? v : null);
  // An address within the document's (its address without the fragment) or its folder is
  // written without that beginning: [rest] or [rest, 1].
  const base = String(d.URL).split('#')[0];
  const dir = base.slice(0, base.lastIndexOf('/', base.search(/[?]|$/)) + 1);
  // A link of the document's own kind whose "href" attribute is a plain fragment ("#s1": letters,
  // digits, "_.~-") addresses the document's base with that fragment: written as [fragment] without
  // reading the property (which makes the whole address anew for each link). Only where the base is
  // the document's address and the property's getter is the engine's own.
  const anchors = d.defaultView && d.defaultView.HTMLAnchorElement ? d.defaultView.HTMLAnchorElement.prototype : null;
  const fragment = /^#[A-Za-z0-9_.~-]*$/;
  const plainLinks = (() => {
    if (!anchors || base === '' || String(d.baseURI).split('#')[0] !== base) return false;
    const g = Object.getOwnPropertyDescriptor(anchors, 'href');
    return !!g && typeof g.get === 'function' &&
           /\{\s*\[native code\]\s*\}\s*$/.test(Function.prototype.toString.call(g.get));
  })();
  const ownProperty = Object.prototype.hasOwnProperty, ownNames = Object.getOwnPropertyNames;
  const attributeNames = Element.prototype.getAttributeNames, attribute = Element.prototype.getAttribute;
  // The text properties that are not empty (an empty one is read where the node is placed), each
  // read by its name (a read by a name held in a variable costs the engine more). `only`: the
  // properties to read among those that reflect an attribute (a bit each, kBits), the others
  // being empty; all of them without it.
  const kBits = new Map([['id', 1], ['name', 2], ['class', 4], ['title', 8], ['alt', 16], ['src', 32], ['href', 64]]);
  // Written as 0 when none is, as the bare fragment when "href" alone is one (see plainLinks), else
  // as an object.
  const filledOf = (e, only) => {
    let p = null, fragmentHref = null;
    const all = only === undefined;
    const n = all || (only & 2) ? attribute.call(e, 'name') : null;
    if (n) p = {nameStr: n};
    let v;  // a property that raises is left out
    try {
      if ((all || (only & 1)) && 'id' in e) {
        if (typeof (v = e.id) === 'string') { if (v !== '') (p || (p = {})).id = v; }
        else if ((v = idText(e))) (p || (p = {})).idStr = v;  // a control named "id" stands for it
      }
    } catch (x) {}
    try { if ((all || (only & 2)) && 'name' in e && typeof (v = e.name) === 'string' && v !== '') (p || (p = {})).name = v; } catch (x) {}
    try { if ((all || (only & 4)) && 'className' in e && typeof (v = e.className) === 'string' && v !== '') (p || (p = {})).className = v; } catch (x) {}
    try { if ('type' in e && typeof (v = e.type) === 'string' && v !== '') (p || (p = {})).type = v; } catch (x) {}
    try { if ((all || (only & 8)) && 'title' in e && typeof (v = e.title) === 'string' && v !== '') (p || (p = {})).title = v; } catch (x) {}
    try { if ((all || (only & 16)) && 'alt' in e && typeof (v = e.alt) === 'string' && v !== '') (p || (p = {})).alt = v; } catch (x) {}
    if (all || (only & 64)) {
      const a = plainLinks && Object.getPrototypeOf(e) === anchors && !ownProperty.call(e, 'href') ? attribute.call(e, 'href') : null;
      if (a !== null && fragment.test(a)) fragmentHref = a;
      else try {
        if ('href' in e && typeof (v = e.href) === 'string' && v !== '') {
          if (base && v.startsWith(base)) v = [v.slice(base.length)];
          else if (dir && v.startsWith(dir)) v = [v.slice(dir.length), 1];
          (p || (p = {})).href = v;
        }
      } catch (x) {}
    }
    try { if ((all || (only & 32)) && 'src' in e && typeof (v = e.src) === 'string' && v !== '') (p || (p = {})).src = v; } catch (x) {}
    if (fragmentHref !== null) {
      if (!p) return fragmentHref;
      p.href = [fragmentHref];
    }
    return p || 0;
  };
  // The properties above other than type reflect their attributes: without the attribute each is
  // empty (a base element's href is not, but a base has no test object). So where the element's
  // getters of them are the engine's own (looked at once per prototype) and the element has none
  // of its own, only those whose attributes it has are read.
  const reflecting = ['id', 'name', 'className', 'title', 'alt', 'src', 'href'];
  const nativeGetter = /\{\s*\[native code\]\s*\}\s*$/;
  const plainPrototypes = new Map();
  // Whether the prototype chain from `proto` has no `name`, or the engine's own getter of it.
  const nativeOrNone = (proto, name) => {
    let o = proto, g;
    while (o && !(g = Object.getOwnPropertyDescriptor(o, name))) o = Object.getPrototypeOf(o);
    return !g || (typeof g.get === 'function' && nativeGetter.test(Function.prototype.toString.call(g.get)));
  };
  const plainPrototype = (proto) => {
    let plain = plainPrototypes.get(proto);
    if (plain !== undefined) return plain;
    plain = !!proto && reflecting.every((name) => nativeOrNone(proto, name));
    plainPrototypes.set(proto, plain);
    return plain;
  };
  const onlyOf = (e) => {
    if (!plainPrototype(Object.getPrototypeOf(e))) return undefined;
    const own = ownNames(e);  // most elements have none: one call, not one a name
    if (own.length !== 0) for (const name of reflecting) if (ownProperty.call(e, name)) return undefined;
    let only = 0;
    for (const a of attributeNames.call(e)) only |= kBits.get(a) || 0;
    return only;
  };
  // What the found elements of the page's own document keep between searches (on the window,
  // under kKept): each one's identifier, textContent and text properties as this loop wrote them,
  // while none of the page's mutation records names a change that could alter them. A record of an
  // attribute drops its element's; one of text drops those of the elements that hold the text; one
  // that adds or removes elements, another address of the document or another base, all of them.
  // Only an element of the page's own document (not of a frame or a shadow tree, whose records
  // the observer does not see), of the engine's own getters, with no property of its own, not a
  // form (whose controls may stand for its properties) and whose textContent is short, is kept. Its
  // innerText, which the page's style decides, is read at every search.
  const kept = (() => {
    const url = String(d.URL), baseUri = String(d.baseURI);
    let s = w[kKept];
    if (s && s.map instanceof WeakMap && typeof s.take === 'function') {
      s.take();
      if (s.url !== url || s.baseUri !== baseUri) { s.map = new WeakMap(); s.url = url; s.baseUri = baseUri; }
      return s;
    }
    const Observer = w.MutationObserver;
    if (typeof Observer !== 'function' || !nativeGetter.test(Function.prototype.toString.call(Observer))) return null;
    s = {map: new WeakMap(), url, baseUri, take: null};
    const drop = (records) => {
      for (const r of records) {
        if (r.type === 'attributes') { s.map.delete(r.target); continue; }
        if (r.type === 'childList') {
          let elements = false;
          for (const n of r.addedNodes) if (n.nodeType === 1) { elements = true; break; }
          if (!elements) for (const n of r.removedNodes) if (n.nodeType === 1) { elements = true; break; }
          if (elements) { s.map = new WeakMap(); continue; }
        }
        for (let x = r.target; x; x = x.parentNode) s.map.delete(x);
      }
    };
    const observer = new Observer(drop);
    observer.observe(d, {subtree: true, childList: true, attributes: true, characterData: true});
    s.take = () => drop(observer.takeRecords());
    try {
      Object.defineProperty(w, kKept, {value: s, configurable: true, writable: true});
    } catch (x) {
      observer.disconnect();
      return null;
    }
    return s;
  })();
  // Whether an element of this prototype may be kept: its text properties' getters and its type's
  // are the engine's own (looked at once per prototype and search).
  const keptPrototypes = new Map();
  const keptPrototype = (proto) => {
    let ok = keptPrototypes.get(proto);
    if (ok !== undefined) return ok;
    ok = plainPrototype(proto) && nativeOrNone(proto, 'type');
    keptPrototypes.set(proto, ok);
    return ok;
  };
  const kKeptText = 256;
  const ids = [], inners = [], contents = [], properties = [];
  let sameContents = true;
  // The elements from `from` on: `count` of them, or (without it) all, unless the answer promises
  // to be longer than kWhole characters (judged from the first kProbe): then the first ones up to
  // about kBatch characters, and the list is kept for the rest (see above).
  const first = from || 0, whole = count === undefined;
  const end = whole ? list.length : Math.min(list.length, first + count);
  let size = 0, batched = false, next = end;
  for (let i = first; i < end; ++i) {
    const e = list[i];
    if (!e || e.nodeType !== 1) return null;
    let k = kept ? kept.map.get(e) : undefined;
    if (k !== undefined && (Object.getPrototypeOf(e) !== k.proto || !keptPrototype(k.proto) || ownNames(e).length !== 0))
      k = undefined;
    if (k === undefined) {
      if (!hasNode(e)) return null;
      const proto = Object.getPrototypeOf(e), only = onlyOf(e);
      k = {proto, id: columnId(idOf(e)), content: shortText(e.textContent), p: filledOf(e, only)};
      if (kept && only !== undefined && e.getRootNode() === d && e.tagName !== 'FORM' &&
          (k.content === null || k.content.length <= kKeptText) && ownNames(e).length === 0 && keptPrototype(proto))
        kept.map.set(e, k);
    }
    const inner = shortText(e.innerText), content = k.content;
    ids.push(k.id);
    inners.push(inner);
    const same = content !== null && content === inner;
    if (same) contents.push(1);
    else { contents.push(content); sameContents = false; }
    const p = k.p;
    properties.push(p);
    if (!whole) continue;
    size += 12 + (inner === null ? 0 : inner.length) + (same || content === null ? 0 : content.length) +
            (typeof p === 'string' ? p.length : p === 0 ? 0 : kObjectSize);
    if (i + 1 === kProbe && list.length > kProbe && size / kProbe * list.length > kWhole) batched = true;
    if (batched && size >= kBatch && i + 1 < end) { next = i + 1; break; }
  }
  let more;
  if (next < end) {
    more = [keepOnWindow(kLists, list), next, next - first, list.length];
  } else if (key !== undefined && w[kLists] && end >= list.length) {
    w[kLists].map.delete(key);
  }
  return JSON.stringify({changes: w.__pwChanges, base, dir, ids, inner: inners, content: sameContents ? 1 : contents, properties, more});
})";

// Names the found elements by their chains (kFoundHelperRest): where one element's node lies.
const std::string& ChainHelper() {
  static const std::string text =
      std::string("function(list) {") + kElementHelperPrelude + kChangeCounter + kFoundPlaceScript + kFoundHelperRest;
  return text;
}

// Names the found elements by their identifiers (kFoundIdsRest): what a search answers.
const std::string& FoundHelper() {
  static const std::string text = std::string("function(list, from, key, count) {") + kElementHelperPrelude +
                                  kChangeCounter + browser::page_side::kColumnIdScript + browser::kKeepOnWindowScript +
                                  "  const kWhole = " + std::to_string(browser::Page::kWholeText) +
                                  ", kBatch = " + std::to_string(browser::Page::kTextChunk) +
                                  ", kProbe = 256, kObjectSize = 64, kLists = '" + browser::page_side::kFoundListsName +
                                  "', kKept = '__pwFoundKept';\n" + kFoundPlaceScript + kFoundIdsRest;
  return text;
}

const std::string& LevelHelper() {
  static const std::string text = std::string("function(deep) {") + kElementHelperPrelude + kLevelHelperRest;
  return text;
}
// The search as an expression that calls it on `target` with `arguments` (the JSON texts of
// property, text, tag and max, joined by commas). The function is kept on the window as
// `__pwElementSearch` (KeptHelperStatements). It holds no state of the page; a new document has a
// new window and makes it again.
std::string SearchExpression(const std::string& target, const std::string& arguments) {
  static const std::string prefix =
      "(() => { " +
      browser::page_side::KeptHelperStatements(
          std::string("function(property, text, tag, max) {") + kElementHelperPrelude + kSearchHelperRest,
          "'__pwElementSearch'") +
      "return h.call(";
  return prefix + target + ", " + arguments + "); })()";
}

// The element's viewport rectangle after it is scrolled into view, as [left, top, width, height]
// (an element of a frame: moved by the frames' content boxes up to the page's viewport);
// optionally it takes the focus.
constexpr const char* kPlaceHelper = R"(function(focus) {
  this.scrollIntoView({block: 'nearest', inline: 'nearest'});
  if (focus && typeof this.focus === 'function') this.focus();
  const b = this.getBoundingClientRect();
  let x = b.left, y = b.top;
  for (let w = this.ownerDocument.defaultView; w && w.frameElement; w = w.parent) {
    const f = w.frameElement, r = f.getBoundingClientRect(), s = f.ownerDocument.defaultView.getComputedStyle(f);
    x += r.left + f.clientLeft + (parseFloat(s.paddingLeft) || 0);
    y += r.top + f.clientTop + (parseFloat(s.paddingTop) || 0);
  }
  return JSON.stringify([x, y, b.width, b.height]);
})";

using browser::page_side::ElementByIdExpression;
using browser::page_side::kElementByIdScript;

[[noreturn]] void RaiseBrowserError(const BrowserError& e) { throw EOleSysError(Utf8ToWide(e.what()), E_FAIL); }

constexpr DISPID kControlTypeDispId = dispids::IpwControlInfo::kControlType;

// The control type of an element from its tag, its "type" property and its ARIA role: "input@"
// and the input's type, "multiselect" for a select that takes several items (else "select"),
// "flash@tablist" (the tab-list control the builders know) for an element of role "tablist" (its
// list members answer its tabs), otherwise the tag in lower case ("button", "iframe", "div", ...).
WideString ControlTypeOf(const std::string& tag, const Json& properties, const std::string& role) {
  std::string type;
  if (properties.is_object()) type = properties.value("type", std::string());
  const WideString lowerTag = WideLowerCase(Utf8ToWide(tag));
  if (lowerTag == u"input") return u"input@" + WideLowerCase(Utf8ToWide(type.empty() ? "text" : type));
  if (lowerTag == u"select") return type == "select-multiple" ? u"multiselect" : u"select";
  if (role == "tablist") return u"flash@tablist";
  return lowerTag;
}

// The control information of an element (IpwControlInfo): ControlType, fixed when the node is made.
class TControlInfo final : public Implements<ComObject, IDispatch> {
 public:
  explicit TControlInfo(WideString type) : type_(std::move(type)) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (count != 1 || !names || !ids || !SameTextIgnoringCase(names[0], u"ControlType")) return DISP_E_UNKNOWNNAME;
    ids[0] = kControlTypeDispId;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                 std::uint32_t*) override {
    if (id != kControlTypeDispId) return DISP_E_MEMBERNOTFOUND;
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD))) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      VariantClear(result);
      *result = OleVariant(type_).Detach();
    }
    return S_OK;
  }

 private:
  WideString type_;
};

// The element object of an element node (its native object of the element kind): its object
// context (7) and its control information (15); it stands for no browser tab.
class TElementObject final : public Implements<ComObject, IpwTabContext> {
 public:
  TElementObject(ComPtr<IUnknown> context, ComPtr<IDispatch> info)
      : context_(std::move(context)), info_(std::move(info)) {}
  HRESULT GetTabObject(IDispatch** tab) override {
    if (tab) *tab = nullptr;
    return E_NOTIMPL;
  }
  // The element value and a made context are the described Firefox elements' (the engine's
  // elements have their object context already).
  HRESULT GetElementValue(VARIANT* value) override {
    if (value) VariantInit(value);
    return E_NOTIMPL;
  }
  HRESULT MakeObjectContext(BSTR, const VARIANT&, IUnknown** context) override {
    if (context) *context = nullptr;
    return E_NOTIMPL;
  }
  PW_HOST_RESERVED(6) HRESULT GetObjectContext(IUnknown** context) override {
    if (!context) return E_POINTER;
    *context = ComPtr<IUnknown>(context_).Detach();
    return S_OK;
  }
  PW_HOST_RESERVED(8)
  PW_HOST_RESERVED(9)
  PW_HOST_RESERVED(10) PW_HOST_RESERVED(11) PW_HOST_RESERVED(12) PW_HOST_RESERVED(13) PW_HOST_RESERVED(14) HRESULT
      GetControlInfo(IDispatch** info) override {
    if (!info) return E_POINTER;
    *info = ComPtr<IDispatch>(info_).Detach();
    return S_OK;
  }

 private:
  ComPtr<IUnknown> context_;
  ComPtr<IDispatch> info_;
};

// Reads (no argument) or writes (one) a member of the element, raising what the element raised.
OleVariant ElementMember(IDispatch* element, const char16_t* name, DISPID id, std::vector<OleVariant>& args) {
  if (id == DISPID_UNKNOWN) {
    const char16_t* names[1] = {name};
    OleCheck(element->GetIDsOfNames(GUID_NULL, names, 1, 0, &id));
  }
  EXCEPINFO info{};
  OleVariant result;
  HRESULT hr;
  if (args.empty()) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    hr = element->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, result.Put(), &info, nullptr);
  } else {
    VARIANT value = args.back().Get();
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&value, &named, 1, 1};
    hr = element->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &put, nullptr, &info, nullptr);
  }
  if (Failed(hr)) {
    WideString message = info.bstrDescription ? WideString(BstrView(info.bstrDescription)) : WideString();
    const HRESULT code = hr == DISP_E_EXCEPTION && info.scode ? info.scode : hr;
    ClearExcepInfo(info);
    if (message.empty()) message = WideString(u"The element's ") + name + u" cannot be read or written";
    throw EOleSysError(message, code);
  }
  ClearExcepInfo(info);
  return result;
}

// A level's state: which document it was read from, and whether it was.
struct Level {
  std::uint64_t document = 0;
  bool read = false;
};

// What an element object answers without the engine: the element's reads as of a level read,
// with the document and its change count at that read.
struct ElementSnapshot {
  std::mutex mutex;
  std::uint64_t document = 0;
  std::int64_t changes = -1;                // -1: no snapshot
  std::map<WideString, OleVariant> values;  // by lower-case name
  // The texts a search carried (innerText, textContent); textContent the same value as innerText
  // when `sameTexts` (kept once).
  std::optional<OleVariant> carried[2];
  bool sameTexts = false;
  // Forgets the carried texts (the caller holds `mutex`).
  void DropTexts() {
    carried[0].reset();
    carried[1].reset();
    sameTexts = false;
  }
  // Keeps textContent apart from innerText from now on (the caller holds `mutex`).
  void SeparateTexts() {
    if (!sameTexts) return;
    carried[1] = carried[0];
    sameTexts = false;
  }
  bool sizes = false;                       // width and height were read (an image)
  std::optional<WideString> width, height;
};

// How long a confirmed change count counts as current before one small call asks again.
constexpr std::uint64_t kSnapshotConfirmMs = browser::page_side::kChangesConfirmMs;

// The document's title as its standard getter answers it (a statement's value: a text, or null
// where the page's script gave the document a title of its own, or has none: a getter of the
// page's may do anything, so that title is read from the page at each ask). Read without side
// effects, beside the change count: what the count covers covers the title too.
constexpr const char* kPlainTitle = R"((() => {
  try {
    const d = document;
    let p = d;
    while (p && !Object.prototype.hasOwnProperty.call(p, 'title')) p = Object.getPrototypeOf(p);
    if (p !== Document.prototype) return null;
    const g = Object.getOwnPropertyDescriptor(p, 'title').get;
    if (typeof g !== 'function' || Function.prototype.toString.call(g) !== 'function get title() { [native code] }')
      return null;
    const v = g.call(d);
    return typeof v === 'string' ? v : null;
  } catch (x) {
    return null;
  }
})())";

// The change count and the title as one text, "COUNT:TITLE" (TITLE kPlainTitle's value as JSON;
// COUNT -1 where the page spoilt the count): a statement of a page-side function.
constexpr const char* kChangesAnswer =
    "(Number.isSafeInteger(window.__pwChanges) ? window.__pwChanges : -1) + ':' + JSON.stringify(";
const std::string& ChangesAnswerExpression() {
  static const std::string text = std::string(kChangesAnswer) + kPlainTitle + ")";
  return text;
}
// The small call that confirms the count.
const std::string& ConfirmExpression() {
  static const std::string text = "(() => " + ChangesAnswerExpression() + ")()";
  return text;
}

struct ChangesAnswer {
  std::int64_t changes = -1;
  std::optional<std::string> title;
};
// Reads "COUNT:TITLE"; nullopt for a text of any other form.
std::optional<ChangesAnswer> ParseChangesAnswer(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  ChangesAnswer answer;
  try {
    answer.changes = std::stoll(std::string(text.substr(0, colon)));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const Json title = Json::parse(text.substr(colon + 1), nullptr, false);
  if (title.is_string()) answer.title = title.get<std::string>();
  else if (!title.is_null()) return std::nullopt;
  return answer;
}

struct Context {
  std::shared_ptr<browser::Page> page;
  std::shared_ptr<browser::page_side::DomNames> names;
  std::int32_t window = 0;
  // The document's change count (a mutation observer's, in the page) as last read, and when.
  std::mutex changesMutex;
  std::uint64_t changesDocument = 0;
  std::int64_t changes = -1;
  std::uint64_t confirmedMs = 0;
  // The engine calls sent when the count was confirmed: a call since (an action, a script's
  // call into the page) may have changed the document, so the count is asked again.
  std::int64_t confirmedCalls = -1;
  // The document's title as the read that last confirmed the count saw it (kPlainTitle: none
  // where the page's script defined a title of its own), and the engine calls sent when that read
  // was answered: a later confirmation without the title (a search's, a title read's) drops it.
  std::optional<std::string> title;
  std::int64_t titleCalls = -1;
  std::map<std::string, std::shared_ptr<ElementSnapshot>> snapshots;
  // The handle of the page's document (one evaluation per document), what the element members'
  // helper is called on.
  std::mutex handleMutex;
  std::uint64_t handleDocument = 0;
  std::string documentHandle;
  std::string DocumentHandle(std::uint64_t document) {
    {
      std::lock_guard guard(handleMutex);
      if (handleDocument == document && !documentHandle.empty()) return documentHandle;
    }
    const browser::RemoteValue r = page->Evaluate("document");
    if (!r.IsObject() || page->Document() != document)
      throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
    std::lock_guard guard(handleMutex);
    handleDocument = document;
    documentHandle = r.ObjectId();
    return documentHandle;
  }

  // A count a read of the document brought (with the title when that read carried it).
  void SetChanges(std::uint64_t document, std::int64_t count, std::optional<std::string> seenTitle = std::nullopt) {
    std::lock_guard guard(changesMutex);
    changesDocument = document;
    changes = count;
    confirmedMs = CurrentClock().NowMs();
    confirmedCalls = page->Conn().CallsSent();
    title = std::move(seenTitle);
    titleCalls = confirmedCalls;
  }
  // A count a search's answer brought: taken for a new document or a newer count, never back
  // to an older one.
  void AdvanceChanges(std::uint64_t document, std::int64_t count) {
    std::lock_guard guard(changesMutex);
    if (changesDocument == document && changes >= count) return;
    changesDocument = document;
    changes = count;
    confirmedMs = CurrentClock().NowMs();
    confirmedCalls = page->Conn().CallsSent();
  }
  std::shared_ptr<ElementSnapshot> SnapshotOf(const std::string& id) {
    std::lock_guard guard(changesMutex);
    auto& snapshot = snapshots[id];
    if (!snapshot) snapshot = std::make_shared<ElementSnapshot>();
    return snapshot;
  }
  // Whether a snapshot taken at (document, count) holds now: the page shows that document and
  // its change count is that count, confirmed by one small call at most every 250 ms, and again
  // after any other engine call.
  bool Current(std::uint64_t document, std::int64_t count) {
    if (count < 0 || page->Closed() || page->Document() != document) return false;
    {
      std::lock_guard guard(changesMutex);
      if (changesDocument != document || changes != count) return false;
      if (Fresh()) return true;
    }
    const auto now = AskChanges(document);
    return now && *now == count;
  }
  // The document's change count asked of the page (one small call, this context's own read) and
  // kept with the title it brought; nullopt when the call fails or the page shows another document.
  std::optional<std::int64_t> AskChanges(std::uint64_t document) {
    std::optional<ChangesAnswer> now;
    const std::int64_t before = page->Conn().CallsSent();
    try {
      now = ParseChangesAnswer(page->Evaluate(ConfirmExpression()).object.value("value", std::string()));
    } catch (const std::exception&) {
      return std::nullopt;
    }
    NoteOwnRead(before, page->Conn().CallsSent());
    if (page->Document() != document) return std::nullopt;
    SetChanges(document, now ? now->changes : -1, now ? now->title : std::nullopt);
    if (!now) return std::nullopt;
    return now->changes;
  }
  // The title of `document` as the last read of the count saw it, while that read needs no
  // confirmation yet (Fresh) and brought the title; else nullopt: the title is read from the page,
  // which confirms the count in the same call (NoteChangesSeen).
  std::optional<std::string> KeptTitle(std::uint64_t document) {
    if (page->Closed() || page->Document() != document) return std::nullopt;
    std::lock_guard guard(changesMutex);
    if (changesDocument != document || changes < 0 || titleCalls != confirmedCalls || !Fresh()) return std::nullopt;
    return title;
  }
  // Whether the count confirmed last needs no confirmation yet: less than 250 ms of the host
  // clock ago, and no engine call since. changesMutex held.
  bool Fresh() const {
    return CurrentClock().NowMs() - confirmedMs < kSnapshotConfirmMs && page->Conn().CallsSent() == confirmedCalls;
  }
  // The state of each node's level by element identifier (the page's: the empty one), so that a
  // deep read marks the levels below it read.
  std::mutex mutex;
  std::map<std::string, Level> levels;

  // The element nodes of the latest document seen (`nodesDocument`) by element identifier, as
  // weak references: an element's node is found among thousands of siblings without a walk of
  // them. Every node made for that document is noted as it is made, so an identifier that is not
  // here has no node; a noted node that died or moved is looked for among the children.
  std::mutex nodesMutex;
  std::uint64_t nodesDocument = 0;
  std::unordered_map<std::string, ComPtr<IpwNodeReference>> nodes;

  void NoteNode(const std::string& id, std::uint64_t document, TSysNode& node) {
    ComPtr<IUnknown> reference;
    if (Failed(node.Resolve(reference.Put()))) return;
    auto weak = QueryAs<IpwNodeReference>(reference.Get());
    std::lock_guard guard(nodesMutex);
    if (document < nodesDocument) return;  // a node of an earlier document
    if (document != nodesDocument) {
      nodes.clear();
      nodesDocument = document;
    }
    nodes[id] = std::move(weak);
  }
  // The child of `parent` for the element `id` of `document`; nil when it has none.
  ComPtr<TSysNode> ChildWithId(TSysNode& parent, const std::string& id, std::uint64_t document) {
    ComPtr<IpwNodeReference> weak;
    {
      std::lock_guard guard(nodesMutex);
      if (document == nodesDocument) {
        auto it = nodes.find(id);
        if (it == nodes.end()) return nullptr;  // never made for this document
        weak = it->second;
      }
    }
    const WideString wideId = Utf8ToWide(id);
    if (weak) {
      ComPtr<IUnknown> alive;
      if (Succeeded(weak->Resolve(alive.Put())) && alive) {
        if (auto ex = QueryAs<IpwSysNodeEx>(alive.Get())) {
          ComPtr<TSysNode> node(static_cast<TSysNode*>(ex.Get()));
          if (node->Parent().Get() == &parent && node->PropertyIs(kElementIdProperty, wideId)) return node;
        }
      }
    }
    // Compared as the node keeps it, without a copy of the children or of any identifier.
    auto child = parent.FindChild([&](const TSysNode& n) { return n.PropertyIs(kElementIdProperty, wideId); });
    if (child) NoteNode(id, document, *child);
    return child;
  }

  // The node of the element `id` of `document` while it is in the tree; nil when it has none.
  ComPtr<TSysNode> NodeWithId(const std::string& id, std::uint64_t document) {
    ComPtr<IpwNodeReference> weak;
    {
      std::lock_guard guard(nodesMutex);
      if (document != nodesDocument) return nullptr;
      auto it = nodes.find(id);
      if (it == nodes.end()) return nullptr;
      weak = it->second;
    }
    ComPtr<IUnknown> alive;
    if (!weak || Failed(weak->Resolve(alive.Put())) || !alive) return nullptr;
    auto ex = QueryAs<IpwSysNodeEx>(alive.Get());
    if (!ex) return nullptr;
    ComPtr<TSysNode> node(static_cast<TSysNode*>(ex.Get()));
    return node->PropertyIs(kElementIdProperty, Utf8ToWide(id)) ? node : nullptr;
  }

  // The page's node (a weak reference: the page node holds this context).
  ComPtr<IpwNodeReference> pageNode;
  ComPtr<TSysNode> PageNode() const {
    ComPtr<IUnknown> alive;
    if (!pageNode || Failed(pageNode->Resolve(alive.Put())) || !alive) return nullptr;
    auto ex = QueryAs<IpwSysNodeEx>(alive.Get());
    return ex ? ComPtr<TSysNode>(static_cast<TSysNode*>(ex.Get())) : nullptr;
  }

  // The test objects of found elements that stand apart from the tree until their place is
  // needed (TSysNode::SetPending), by element identifier, of the latest document seen
  // (`pendingDocument`): a later search of the same element answers the same object, and the
  // read that places an element's node (a level read, another element's chain) places this one.
  std::mutex pendingMutex;
  std::uint64_t pendingDocument = 0;
  struct PendingNode {
    ComPtr<TSysNode> node;
    Json properties;   // the text properties the node was given last (NamedElement's)
    std::string href;  // and its "href" given apart
    std::shared_ptr<ElementSnapshot> snapshot;
  };
  NumberedIdTable<PendingNode> pending;
  // The order the nodes apart of `pendingDocument` were made in, kept after they are placed: the
  // elements a search found follow each other in it (by identifier, and back).
  std::unordered_map<std::string, std::uint64_t> madeIndex;
  std::map<std::uint64_t, std::string> madeOrder;
  std::uint64_t lastMade = 0;
  // Keeps a new pending node of `id` (the lock held, of the latest document), made after any other.
  void KeepPendingLocked(const std::string& id, PendingNode entry) {
    pending.Keep(id, std::move(entry));
    auto [it, added] = madeIndex.try_emplace(id, 0);
    if (!added) madeOrder.erase(it->second);
    it->second = ++lastMade;
    madeOrder.emplace(it->second, id);
  }
  void ClearPendingLocked(std::uint64_t document) {
    pending.Clear();
    madeIndex.clear();
    madeOrder.clear();
    pendingDocument = document;
  }
  // The identifiers of at most `most` elements whose nodes apart were made after that of `id`, in
  // that order (with `apart`, those still apart among the next 4 * `most` made), with the order of
  // `id` and of the last one; empty when `id` was not made apart in `document`.
  struct MadeAfter {
    std::vector<std::string> ids;
    std::uint64_t first = 0, last = 0;
  };
  MadeAfter MadeAfterLocked(const std::string& id, std::uint64_t document, std::size_t most, bool apart) {
    MadeAfter after;
    if (document != pendingDocument) return after;
    auto it = madeIndex.find(id);
    if (it == madeIndex.end()) return after;
    after.first = after.last = it->second;
    std::size_t looked = 0;
    for (auto next = madeOrder.upper_bound(it->second);
         next != madeOrder.end() && after.ids.size() < most && looked++ < 4 * most; ++next) {
      if (apart) {
        const PendingNode* entry = pending.Find(next->second);
        if (!entry || !entry->node || !entry->node->Pending()) continue;
      }
      after.ids.push_back(next->second);
      after.last = next->first;
    }
    return after;
  }
  // The pending node of `id`, taken out of the list to be placed; nil when there is none.
  ComPtr<TSysNode> TakePending(const std::string& id, std::uint64_t document) {
    std::lock_guard guard(pendingMutex);
    if (document != pendingDocument) return nullptr;
    std::optional<PendingNode> entry = pending.Take(id);
    if (!entry) return nullptr;
    ComPtr<TSysNode> node = std::move(entry->node);
    return node && node->Pending() ? node : nullptr;
  }
  // The identifiers of at most `most` pending nodes made after that of `id` (in their order),
  // still apart.
  std::vector<std::string> PendingAfter(const std::string& id, std::uint64_t document, std::size_t most) {
    std::lock_guard guard(pendingMutex);
    return MadeAfterLocked(id, document, most, true).ids;
  }

  // What reads of one member across a search's elements kept (ReadAcross) for the next reads: by
  // member name and element identifier, each for one read, valid while the document is
  // `readsDocument` with the change count
  // `readsChanges`, and no engine call but this context's reads was sent since (`readsCalls`, the
  // calls sent after the last of them): a write or an action may change a value without a change
  // the page counts, so any other call drops them. One small call confirms the count after
  // kSnapshotConfirmMs.
  std::mutex readsMutex;
  std::uint64_t readsDocument = 0;
  std::int64_t readsChanges = -1;
  std::uint64_t readsConfirmedMs = 0;
  std::int64_t readsCalls = -1;
  std::map<std::string, std::unordered_map<std::string, OleVariant>> readValues;
  // Per member: the made order of the last element of its last window, and that window's size.
  std::map<std::string, std::pair<std::uint64_t, std::int64_t>> readWindows;
  // The members of `readsDocument` a read across found no plain value of (a method, an object):
  // read element by element from then on.
  std::set<std::string> readMisses;
  void DropReadsLocked() {
    readsChanges = -1;
    readValues.clear();
    readWindows.clear();
  }
  // The calls sent from `before` to `after` were one of this context's reads (a place, a name
  // looked up): they change nothing that was read.
  void NoteOwnRead(std::int64_t before, std::int64_t after) {
    std::lock_guard guard(readsMutex);
    if (readsCalls == before) readsCalls = after;
  }
  // The plain value (a text, number, Boolean, null or undefined) of the member `name` of the
  // element `id` of `document`, read with the same member of the elements whose nodes apart were
  // made after its own (the next elements of the search that found it) in one call, their values
  // kept for their next read; a loop that goes on where the last window ended makes the next one
  // eight times as large. Nullopt for an element no search made apart, or a value that is not
  // plain: the element is asked alone.
  std::optional<OleVariant> ReadAcross(const std::string& id, std::uint64_t document, const std::string& name);

  Level LevelOf(const std::string& id) {
    std::lock_guard guard(mutex);
    auto it = levels.find(id);
    return it == levels.end() ? Level{} : it->second;
  }
  void MarkRead(const std::string& id, std::uint64_t document) {
    std::lock_guard guard(mutex);
    levels[id] = Level{document, true};
  }
};

std::int32_t IntArg(const std::vector<OleVariant>& args, std::size_t index, std::int32_t fallback) {
  if (index >= args.size()) return fallback;
  OleVariant n;
  if (Failed(VariantChangeType(n.Ptr(), &VariantDeref(args[index].Get()), 0, VT_I4))) {
    throw EOleSysError(u"The argument " + IntToWide(static_cast<std::int32_t>(index + 1)) + u" is not a number",
                       DISP_E_TYPEMISMATCH);
  }
  return n.Get().lVal;
}

void AttachLevel(TSysNode& node, std::shared_ptr<Context> context, std::string elementId, std::uint64_t document);

// The point of an element action: the element's corner plus (x, y), or its centre.
std::pair<double, double> ActionPoint(const Context& c, const std::string& id, std::int32_t x, std::int32_t y,
                                      bool focus) {
  const std::string text = c.page
                               ->Evaluate("(" + std::string(kPlaceHelper) + ").call(" + ElementByIdExpression(id) +
                                          ", " + (focus ? "true" : "false") + ")")
                               .object.value("value", std::string());
  const Json rect = Json::parse(text);
  const double left = rect.at(0).get<double>(), top = rect.at(1).get<double>();
  if (x < 0 || y < 0) return {left + rect.at(2).get<double>() / 2, top + rect.at(3).get<double>() / 2};
  return {left + x, top + y};
}

void AddElementMembers(TSysNode& node, const std::shared_ptr<Context>& context, const std::string& id,
                       std::uint64_t document) {
  std::weak_ptr<Context> weak = context;
  auto alive = [weak, id, document]() {
    auto c = weak.lock();
    if (!c || c->page->Closed() || c->page->Document() != document) {
      throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
    }
    return c;
  };
  const std::pair<const char16_t*, std::pair<browser::MouseButton, int>> clicks[] = {
      {u"Click", {browser::MouseButton::Left, 1}},
      {u"ClickR", {browser::MouseButton::Right, 1}},
      {u"DblClick", {browser::MouseButton::Left, 2}}};
  for (const auto& click : clicks) {
    const auto how = click.second;
    node.SetMethod(click.first, [alive, id, how](std::vector<OleVariant>& args) {
      auto c = alive();
      try {
        const auto [px, py] = ActionPoint(*c, id, IntArg(args, 0, -1), IntArg(args, 1, -1), false);
        c->page->Click(px, py, how.first, how.second, EngineModifiers(IntArg(args, 2, 0)));
      } catch (const BrowserError& e) {
        RaiseBrowserError(e);
      }
      return OleVariant();
    });
  }
  node.SetMethod(u"HoverMouse", [alive, id](std::vector<OleVariant>& args) {
    auto c = alive();
    try {
      const auto [px, py] = ActionPoint(*c, id, IntArg(args, 0, -1), IntArg(args, 1, -1), false);
      c->page->MoveMouse(px, py);
    } catch (const BrowserError& e) {
      RaiseBrowserError(e);
    }
    return OleVariant();
  });
  node.SetMethod(u"Keys", [alive, id](std::vector<OleVariant>& args) {
    auto c = alive();
    if (args.empty()) throw EOleSysError(u"Keys needs the keys to type", E_INVALIDARG);
    const WideString keys = args[0].AsString();
    try {
      const auto strokes = browser::ParseKeyString(keys);  // a bad key string types nothing
      ActionPoint(*c, id, -1, -1, true);
      for (const auto& s : strokes) c->page->Key(s.key, s.modifiers);
    } catch (const BrowserError& e) {
      RaiseBrowserError(e);
    }
    return OleVariant();
  });
}

std::optional<OleVariant> Context::ReadAcross(const std::string& id, std::uint64_t document, const std::string& name) {
  if (name.empty() || page->Closed() || page->Document() != document) return std::nullopt;
  std::uint64_t order = 0;
  {
    std::lock_guard guard(pendingMutex);
    if (document != pendingDocument) return std::nullopt;
    auto it = madeIndex.find(id);
    if (it == madeIndex.end()) return std::nullopt;
    order = it->second;
  }
  // A kept value answers one read: the next read of the same element asks the page again.
  const auto takeLocked = [&]() -> std::optional<OleVariant> {
    auto values = readValues.find(name);
    if (readsChanges < 0 || values == readValues.end()) return std::nullopt;
    auto value = values->second.find(id);
    if (value == values->second.end()) return std::nullopt;
    std::optional<OleVariant> kept(std::move(value->second));
    values->second.erase(value);
    return kept;
  };
  // What is kept, while it holds: confirmed by one small call after kSnapshotConfirmMs.
  std::optional<OleVariant> kept;
  std::int64_t keptChanges = -1;
  {
    std::lock_guard guard(readsMutex);
    if (readsDocument != document) {
      DropReadsLocked();
      readMisses.clear();
      readsDocument = document;
    }
    if (readMisses.count(name)) return std::nullopt;
    if (readsCalls != page->Conn().CallsSent()) DropReadsLocked();
    kept = takeLocked();
    if (kept && CurrentClock().NowMs() - readsConfirmedMs < kSnapshotConfirmMs) return kept;
    keptChanges = readsChanges;
  }
  if (kept) {
    const auto now = AskChanges(document);  // an own read: it moves readsCalls on
    std::lock_guard guard(readsMutex);
    if (now && *now == keptChanges && readsChanges == keptChanges && readsCalls == page->Conn().CallsSent()) {
      readsConfirmedMs = CurrentClock().NowMs();
      return kept;
    }
    DropReadsLocked();
  }
  // One call: this element's member and the next elements' (a window that goes on where the last
  // one of this member ended is larger).
  std::pair<std::uint64_t, std::int64_t> last{0, 0};
  {
    std::lock_guard guard(readsMutex);
    if (auto window = readWindows.find(name); window != readWindows.end()) last = window->second;
  }
  MadeAfter after;
  std::int64_t count = browser::page_side::kFirstWindow;
  {
    std::lock_guard guard(pendingMutex);
    if (last.second > 0) {
      auto next = madeOrder.upper_bound(last.first);
      if (next != madeOrder.end() && next->first == order)
        count = std::min(last.second * browser::page_side::kWindowGrowth, browser::page_side::kLargestWindow);
    }
    after = MadeAfterLocked(id, document, static_cast<std::size_t>(count - 1), false);
  }
  if (after.first != order) return std::nullopt;  // made anew meanwhile
  Json list = Json::array({id});
  for (auto& other : after.ids) list.push_back(std::move(other));
  static const std::string function = std::string("function(ids, name) { ") + kElementByIdScript + " " +
                                      browser::page_side::KeptPrefetchStatements() +
                                      "return h.call(ids.map(byId), 0, ids.length, name); }";
  browser::RemoteValue r;
  try {
    r = page->CallOnForText(DocumentHandle(document), function, Json::array({{{"value", list}}, {{"value", name}}}));
  } catch (const std::exception&) {
    return std::nullopt;  // the element alone says what went wrong
  }
  const auto answer = browser::page_side::ParsePrefetchedItems(r.object.value("value", std::string()));
  if (!answer || answer->changes < 0 || page->Document() != document) return std::nullopt;
  std::lock_guard guard(readsMutex);
  if (readsDocument != document) return std::nullopt;  // another document's reads began meanwhile
  if (readsChanges != answer->changes) {
    DropReadsLocked();
    readsChanges = answer->changes;
  }
  readsCalls = page->Conn().CallsSent();
  readsConfirmedMs = CurrentClock().NowMs();
  auto& values = readValues[name];
  for (std::size_t k = 0; k < answer->values.size() && k < list.size() && k < answer->items.size(); ++k) {
    if (!answer->items[k] || answer->items[k]->first != list[k].get_ref<const std::string&>()) break;
    values[list[k].get<std::string>()] = browser::page_side::PrefetchedValue(answer->values[k]);
  }
  readWindows[name] = {after.last, count};
  auto value = takeLocked();
  // Its element there with no plain value of the member: a method or an object.
  if (!value && !answer->items.empty() && answer->items[0] && answer->items[0]->first == id) readMisses.insert(name);
  return value;
}

// The snapshot of an element from its level read's item: its tag (the fifth field), the cached
// properties alt, href, src and type (the seventh) and its tenth field (the tab index of an
// element that takes the focus, the width and height attributes of an image). An item without
// the tenth field (an element of a frame's document) leaves no snapshot.
void TakeSnapshot(Context& c, const std::string& id, const Json& item, std::uint64_t document) {
  auto snapshot = c.SnapshotOf(id);
  std::int64_t changes = -1;
  {
    std::lock_guard guard(c.changesMutex);
    if (c.changesDocument == document) changes = c.changes;
  }
  std::lock_guard guard(snapshot->mutex);
  snapshot->values.clear();
  snapshot->DropTexts();
  snapshot->width.reset();
  snapshot->height.reset();
  snapshot->sizes = false;
  snapshot->changes = -1;
  if (item.size() < 10 || item.at(9).is_null()) return;
  snapshot->values[u"tagname"] = OleVariant(Utf8ToWide(item.at(4).get<std::string>()));
  if (item.at(6).is_object()) {
    for (const char* name : {"alt", "href", "src", "type"}) {
      auto it = item.at(6).find(name);
      if (it != item.at(6).end() && it->is_string())
        snapshot->values[Utf8ToWide(name)] = OleVariant(Utf8ToWide(it->get<std::string>()));
    }
  }
  const Json& extra = item.at(9);
  if (extra.is_array() && extra.size() == 3) {
    if (extra.at(0).is_number_integer()) snapshot->values[u"tabindex"] = OleVariant(extra.at(0).get<std::int32_t>());
    if (item.at(4).get<std::string>() == "IMG") {
      snapshot->sizes = true;
      if (extra.at(1).is_string()) snapshot->width = Utf8ToWide(extra.at(1).get<std::string>());
      if (extra.at(2).is_string()) snapshot->height = Utf8ToWide(extra.at(2).get<std::string>());
    }
  }
  snapshot->document = document;
  snapshot->changes = changes;
}

// The names of the values a search carries (ElementSnapshot::carried).
constexpr const char* kCarriedNames[] = {"innerText", "textContent"};

// Keeps what a search carried for an element (its answer's "carried" object) in the element's
// snapshot, valid while the document's change count is `changes`.
void KeepCarried(Context& c, const std::string& id, const Json& carried, std::uint64_t document, std::int64_t changes) {
  auto snapshot = c.SnapshotOf(id);
  std::lock_guard guard(snapshot->mutex);
  if (snapshot->document != document || snapshot->changes != changes) return;  // the snapshot moved on
  for (std::size_t i = 0; i < std::size(kCarriedNames); ++i) {
    auto it = carried.find(kCarriedNames[i]);
    if (it == carried.end() || !it->is_string()) continue;
    snapshot->SeparateTexts();
    snapshot->carried[i] = OleVariant(Utf8ToWide(it->get<std::string>()));
  }
}

void DropCarried(ElementSnapshot& snapshot) {
  std::lock_guard guard(snapshot.mutex);
  snapshot.DropTexts();
}

// A carried value of an element while the document is unchanged since it was carried.
std::optional<OleVariant> CarriedValue(const std::weak_ptr<Context>& weak, ElementSnapshot& snapshot,
                                       const char16_t* name) {
  auto c = weak.lock();
  if (!c) return std::nullopt;
  std::uint64_t document = 0;
  std::int64_t changes = -1;
  const WideStringView asked(name);
  if (asked != u"innerText" && asked != u"textContent") return std::nullopt;
  const auto kept = [&snapshot, content = asked == u"textContent"]() -> const std::optional<OleVariant>& {
    return snapshot.carried[content && !snapshot.sameTexts ? 1 : 0];
  };
  std::optional<OleVariant> value;
  {
    std::lock_guard guard(snapshot.mutex);
    if (!kept()) return std::nullopt;
    document = snapshot.document;
    changes = snapshot.changes;
    value = *kept();
  }
  // The value as carried at that count holds while the count is current, whatever the snapshot
  // has kept since.
  if (!c->Current(document, changes)) return std::nullopt;
  return value;
}

// An attribute of an element's snapshot as getAttributeNode answers it: name, value, specified.
class TSnapshotAttribute final : public Implements<ComObject, IDispatch> {
 public:
  TSnapshotAttribute(WideString name, WideString value) : name_(std::move(name)), value_(std::move(value)) {}
  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (count) *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return E_NOTIMPL;
  }
  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids || count != 1) return E_INVALIDARG;
    const WideStringView name = names[0] ? names[0] : u"";
    for (DISPID i = 0; i < 3; ++i)
      if (SameTextIgnoringCase(name, kNames[i])) {
        ids[0] = i + 1;
        return S_OK;
      }
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                 std::uint32_t*) override {
    if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) || (params && params->cArgs != 0))
      return DISP_E_MEMBERNOTFOUND;
    OleVariant value;
    if (id == 1) value = OleVariant(name_);
    else if (id == 2) value = OleVariant(value_);
    else if (id == 3) value = OleVariant(true);
    else return DISP_E_MEMBERNOTFOUND;
    if (result) *result = value.Detach();
    return S_OK;
  }

 private:
  static constexpr const char16_t* kNames[3] = {u"name", u"value", u"specified"};
  WideString name_, value_;
};

// The element object of an element node: the element's reads of the checks (tagName, alt, href,
// src, type, tabIndex, getAttributeNode("width"|"height")) come from the level read's snapshot
// while the document is unchanged; everything else, and these once it changed, from the element
// itself.
class TSnapshotElement final : public Implements<ComObject, IDispatch> {
 public:
  TSnapshotElement(ComPtr<IDispatch> live, std::shared_ptr<ElementSnapshot> snapshot, std::weak_ptr<Context> context)
      : live_(std::move(live)), snapshot_(std::move(snapshot)), context_(std::move(context)) {}

  HRESULT QueryInterface(const IID& riid, void** ppv) override {
    if (riid == IUnknown::iid || riid == IDispatch::iid) return Implements::QueryInterface(riid, ppv);
    return live_->QueryInterface(riid, ppv);
  }
  HRESULT GetTypeInfoCount(std::uint32_t* count) override { return live_->GetTypeInfoCount(count); }
  HRESULT GetTypeInfo(std::uint32_t index, LCID lcid, ITypeInfo** info) override {
    return live_->GetTypeInfo(index, lcid, info);
  }
  HRESULT GetIDsOfNames(const IID& riid, const char16_t* const* names, std::uint32_t count, LCID lcid,
                        DISPID* ids) override {
    if (names && ids && count == 1 && names[0]) {
      const WideStringView asked = names[0];
      for (DISPID i = 0; i < kSnapshotNameCount; ++i)
        if (asked.size() == std::char_traits<char16_t>::length(kSnapshotNames[i]) &&
            SameTextIgnoringCase(asked, kSnapshotNames[i])) {
          ids[0] = kSnapshotDispIdBase + i;
          return S_OK;
        }
    }
    return live_->GetIDsOfNames(riid, names, count, lcid, ids);
  }
  HRESULT Invoke(DISPID id, const IID& riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excepInfo, std::uint32_t* argErr) override {
    if (id < kSnapshotDispIdBase || id >= kSnapshotDispIdBase + kSnapshotNameCount)
      return live_->Invoke(id, riid, lcid, flags, params, result, excepInfo, argErr);
    const WideStringView name = kSnapshotNames[id - kSnapshotDispIdBase];
    if (Answer(id - kSnapshotDispIdBase, flags, params, result)) return S_OK;
    // Not in the snapshot, or the document changed: the element answers.
    DISPID liveId = DISPID_UNKNOWN;
    const char16_t* names[] = {name.data()};
    const HRESULT hr = live_->GetIDsOfNames(riid, names, 1, lcid, &liveId);
    if (Failed(hr)) return DISP_E_MEMBERNOTFOUND;
    return live_->Invoke(liveId, riid, lcid, flags, params, result, excepInfo, argErr);
  }

 private:
  static constexpr DISPID kSnapshotDispIdBase = 0x7E000001;
  static constexpr DISPID kSnapshotNameCount = 7;
  static constexpr const char16_t* kSnapshotNames[kSnapshotNameCount] = {
      u"tagName", u"alt", u"href", u"src", u"type", u"tabIndex", u"getAttributeNode"};

  // The snapshot's keys of the names (lower case), made once.
  static const WideString& SnapshotKey(DISPID index) {
    static const std::array<WideString, kSnapshotNameCount> keys = [] {
      std::array<WideString, kSnapshotNameCount> lowered;
      for (DISPID i = 0; i < kSnapshotNameCount; ++i) lowered[i] = WideLowerCase(kSnapshotNames[i]);
      return lowered;
    }();
    return keys[index];
  }

  // True with the result when the snapshot answers the call of the index-th name.
  bool Answer(DISPID index, WORD flags, DISPPARAMS* params, VARIANT* result) {
    const WideStringView name = kSnapshotNames[index];
    auto context = context_.lock();
    if (!context) return false;
    std::uint64_t document = 0;
    std::int64_t changes = -1;
    {
      std::lock_guard guard(snapshot_->mutex);
      document = snapshot_->document;
      changes = snapshot_->changes;
    }
    if (!context->Current(document, changes)) return false;
    std::lock_guard guard(snapshot_->mutex);
    if (snapshot_->changes != changes) return false;
    OleVariant value;
    if (name == u"getAttributeNode") {
      if (!(flags & DISPATCH_METHOD) || !params || params->cArgs != 1) return false;
      const VARIANT& arg = VariantDeref(params->rgvarg[0]);
      if (arg.vt != VT_BSTR) return false;
      const WideStringView attribute = BstrView(arg.bstrVal);
      const std::optional<WideString>* kept = SameTextIgnoringCase(attribute, u"width")    ? &snapshot_->width
                                              : SameTextIgnoringCase(attribute, u"height") ? &snapshot_->height
                                                                                           : nullptr;
      if (!kept || !snapshot_->sizes) return false;
      if (*kept)
        value =
            OleVariant(static_cast<IDispatch*>(MakeObject<TSnapshotAttribute>(WideLowerCase(attribute), **kept).Get()));
      else value = OleVariant::Null();
    } else {
      if (!(flags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) || (params && params->cArgs != 0)) return false;
      auto it = snapshot_->values.find(SnapshotKey(index));
      if (it == snapshot_->values.end()) return false;
      value = it->second;
    }
    if (result) *result = value.Detach();
    return true;
  }

  ComPtr<IDispatch> live_;
  std::shared_ptr<ElementSnapshot> snapshot_;
  std::weak_ptr<Context> context_;
};

// Every other member of an element, read from the element, written to it and called on it in one
// evaluation each: function(id, kind, name, args, ...objects) called on the page's document, kind
// 0 a method call or property get, 1 a property get, 2 a property put, 3 a method call, 4 the
// member's name as the element has it (exactly, else ignoring case). args holds the arguments as
// JSON, where {"\u0001e": identifier} stands for an element known by its identifier (a test
// object), {"\u0001o": n} for the n-th of `objects` (objects of the page), {"\u0001u": 1} for
// undefined and {"\u0001n": text} for a number JSON cannot hold. The answer: a string, U+0001
// and a tag: "g" the element is gone, "u" it has no such member, "m" the member is a method read
// as a property, "s" and a text, "f" and the found elements' JSON text of an element with a test
// object (FoundHelper's answer for it); any other value as it is (numbers, Booleans, null,
// undefined, objects by reference).
const std::string& MemberHelper() {
  static const std::string text = std::string("function(id, kind, name, args, ...objects) {") + kElementByIdScript +
                                  R"(
  const e = byId(id);
  if (!e) return '\u0001g';
  let key = name;
  if (!(key in e)) {
    const l = key.toLowerCase();
    key = null;
    for (const k in e) if (k.toLowerCase() === l) { key = k; break; }
    if (key === null) return '\u0001u';
  }
  if (kind === 4) return '\u0001s' + key;
  const given = args.map((a) => {
    if (a === null || typeof a !== 'object' || Array.isArray(a)) return a;
    if ('\u0001e' in a) return byId(a['\u0001e']);
    if ('\u0001o' in a) return objects[a['\u0001o']];
    if ('\u0001u' in a) return undefined;
    if ('\u0001n' in a) return Number(a['\u0001n']);
    return a;
  });
  let v;
  if (kind === 2) {
    e[key] = given[0];
    v = e[key];
  } else {
    const m = e[key];
    if (typeof m === 'function') {
      if (kind === 1) return '\u0001m';
      v = m.apply(e, given);
    } else if (given.length && m != null && typeof m.item === 'function') {
      v = m.item(given[0]);
    } else {
      v = m;
    }
  }
  if (typeof v === 'string') return '\u0001s' + v;
  if (v && typeof v === 'object' && v.nodeType === 1) {
    let f = null;
    try { f = ()" + FoundHelper() +
                                  R"().call(document, [v]); } catch (x) { f = null; }
    if (typeof f === 'string' && f !== 'null') return '\u0001f' + f;
  }
  return v;
})";
  return text;
}

// The element's members that its node does not answer itself (the node's member fallback): a
// name is looked up once per tag and name (kept in the browser's name table, misses too), a read,
// a write or a call is one evaluation; an element answered is its test object where it has one,
// any other object an object of the page.
class TElementMembers final : public Implements<ComObject, IDispatch> {
 public:
  TElementMembers(std::weak_ptr<Context> context, std::string id, std::uint64_t document, std::string tag)
      : context_(std::move(context)), id_(std::move(id)), document_(document), tag_("tag:" + std::move(tag)) {}

  HRESULT GetTypeInfoCount(std::uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(std::uint32_t, LCID, ITypeInfo**) override { return E_NOTIMPL; }

  HRESULT GetIDsOfNames(const IID&, const char16_t* const* names, std::uint32_t count, LCID, DISPID* ids) override {
    if (!names || !ids) return E_POINTER;
    for (std::uint32_t i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    if (count == 0 || !names[0] || !names[0][0]) return DISP_E_UNKNOWNNAME;
    auto c = context_.lock();
    if (!c) return DISP_E_UNKNOWNNAME;
    const std::string name = WideToUtf8(names[0]);
    std::optional<std::string> resolved = c->names->Resolved(tag_, name);
    if (!resolved) {
      try {
        const std::int64_t before = c->page->Conn().CallsSent();
        const OleVariant answer = Call(*c, 4, name, {});
        c->NoteOwnRead(before, c->page->Conn().CallsSent());
        resolved = WideToUtf8(answer.AsString());
        c->names->SetResolved(tag_, name, *resolved);
      } catch (const EOleSysError& e) {
        if (e.ErrorCode() != DISP_E_UNKNOWNNAME) {
          // The element is gone or the page cannot answer: the call itself says so.
          ids[0] = c->names->IdOf(name);
          return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;
        }
        resolved = std::string();
        c->names->SetResolved(tag_, name, *resolved);
      }
    }
    if (resolved->empty()) return DISP_E_UNKNOWNNAME;
    ids[0] = c->names->IdOf(*resolved);
    return count > 1 ? DISP_E_UNKNOWNNAME : S_OK;  // named arguments are not supported
  }

  HRESULT Invoke(DISPID id, const IID&, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excepInfo,
                 std::uint32_t*) override {
    if (result) VariantInit(result);
    auto c = context_.lock();
    if (!c) return DISP_E_MEMBERNOTFOUND;
    const auto name = c->names->NameOf(id);
    if (!name) return DISP_E_MEMBERNOTFOUND;
    int kind = 0;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
      kind = 2;
      if (!params || params->cArgs == 0) return DISP_E_BADPARAMCOUNT;
    } else if ((flags & DISPATCH_METHOD) && !(flags & DISPATCH_PROPERTYGET)) {
      kind = 3;
    } else if (!(flags & DISPATCH_METHOD)) {
      kind = 1;
    }
    std::vector<const VARIANT*> args;
    const std::uint32_t count = params ? params->cArgs : 0;
    for (std::uint32_t i = count; i-- > 0;) {
      if (i < params->cNamedArgs && params->rgdispidNamedArgs[i] != DISPID_PROPERTYPUT) continue;
      args.push_back(&params->rgvarg[i]);
    }
    try {
      OleVariant value = Call(*c, kind, *name, args);
      if (result) *result = value.Detach();
      return S_OK;
    } catch (const MethodRead&) {
      return DISP_E_MEMBERNOTFOUND;  // a method: a script bridge calls it
    } catch (const EOleSysError& e) {
      if (excepInfo) {
        ClearExcepInfo(*excepInfo);
        excepInfo->bstrDescription = SysAllocString(e.Message());
        excepInfo->scode = e.ErrorCode();
      }
      return DISP_E_EXCEPTION;
    } catch (const std::exception&) {
      if (excepInfo) {
        ClearExcepInfo(*excepInfo);
        excepInfo->bstrDescription = SysAllocString(u"The page answered in an unknown form");
        excepInfo->scode = E_UNEXPECTED;
      }
      return DISP_E_EXCEPTION;
    }
  }

  // Writes a member (a text property the node keeps) and answers what the element then has.
  OleVariant Write(const std::string& name, const OleVariant& value) {
    auto c = context_.lock();
    if (!c) throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
    return Call(*c, 2, name, {&value.Get()});
  }

 private:
  struct MethodRead {};

  // One argument as the helper takes it (its JSON), objects of the page into `objects`.
  static Json Argument(const VARIANT& given, Json& objects) {
    const VARIANT& v = VariantDeref(given);
    switch (v.vt) {
      case VT_EMPTY:
      case VT_ERROR:  // a missing optional argument
        return Json{{"\u0001u", 1}};
      case VT_NULL: return nullptr;
      case VT_BOOL: return v.boolVal != VARIANT_FALSE;
      case VT_BSTR: return WideToUtf8(BstrView(v.bstrVal));
      case VT_DISPATCH:
      case VT_UNKNOWN: {
        if (!v.punkVal) return nullptr;
        if (auto node = QueryAs<IpwSysNodeEx>(v.punkVal)) {
          const std::string id = ElementIdOf(*static_cast<TSysNode*>(node.Get()));
          if (id.empty())
            throw EOleSysError(u"Only elements' test objects and objects of the page can be passed to it",
                               DISP_E_TYPEMISMATCH);
          return Json{{"\u0001e", id}};
        }
        const std::string handle = browser::page_side::RemoteObjectId(reinterpret_cast<IDispatch*>(v.punkVal));
        if (handle.empty())
          throw EOleSysError(u"Only elements' test objects and objects of the page can be passed to it",
                             DISP_E_TYPEMISMATCH);
        objects.push_back({{"objectId", handle}});
        return Json{{"\u0001o", objects.size() - 1}};
      }
      case VT_R4:
      case VT_R8:
      case VT_CY:
      case VT_DATE: {
        OleVariant d;
        OleCheck(VariantChangeType(d.Ptr(), &v, 0, VT_R8));
        const double x = d.Get().dblVal;
        if (std::isfinite(x)) return x;
        return Json{{"\u0001n", std::isnan(x) ? "NaN" : (x > 0 ? "Infinity" : "-Infinity")}};
      }
      default: {
        OleVariant n;
        if (Failed(VariantChangeType(n.Ptr(), &v, 0, VT_I8)))
          throw EOleSysError(u"The argument cannot be passed to the page", DISP_E_TYPEMISMATCH);
        return n.Get().llVal;
      }
    }
  }

  OleVariant Call(Context& c, int kind, const std::string& name, const std::vector<const VARIANT*>& args) {
    if (c.page->Closed() || c.page->Document() != document_)
      throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
    if (kind == 1 && args.empty()) {
      std::lock_guard guard(keptMutex_);
      auto kept = kept_.find(name);
      if (kept != kept_.end()) return kept->second;
    }
    if ((kind == 0 || kind == 1) && args.empty()) {
      if (auto value = c.ReadAcross(id_, document_, name)) return *value;
    }
    Json objects = Json::array();
    Json given = Json::array();
    for (const VARIANT* a : args) given.push_back(Argument(*a, objects));
    Json callArgs = Json::array({{{"value", id_}}, {{"value", kind}}, {{"value", name}}, {{"value", given}}});
    for (auto& o : objects) callArgs.push_back(std::move(o));
    browser::RemoteValue answer;
    try {
      answer = c.page->CallOn(c.DocumentHandle(document_), MemberHelper(), std::move(callArgs), kind == 0 || kind == 3);
    } catch (const BrowserError& e) {
      RaiseBrowserError(e);
    }
    if (answer.Type() == "string") {
      const std::string text = answer.object.value("value", std::string());
      if (text.size() >= 2 && text[0] == '\x01') {
        switch (text[1]) {
          case 'g': throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
          case 'u':
            throw EOleSysError(u"Object doesn't support this property or method: " + Utf8ToWide(name),
                               DISP_E_UNKNOWNNAME);
          case 'm': throw MethodRead{};
          case 's': return OleVariant(Utf8ToWide(std::string_view(text).substr(2)));
          case 'f': {
            auto found = browser::page_side::ParseFoundElements(std::string_view(text).substr(2));
            if (found && found->elements.size() == 1) {
              auto node = c.names->FoundTestObject(c.page.get(), found->elements[0].second, found->changes);
              if (node) return OleVariant(node.Get());
            }
            throw EOleSysError(u"The element's test object cannot be found", E_FAIL);
          }
          default: break;
        }
      }
      throw EOleSysError(u"The page answered in an unknown form", E_UNEXPECTED);
    }
    if (kind == 1 && args.empty() && answer.IsObject() &&
        browser::page_side::IsLiveCollectionClass(answer.object.value("className", std::string()))) {
      // The same collection at each read (a loop over el.children reads it at each turn): kept,
      // with what it prefetched.
      OleVariant collection = browser::page_side::ToVariant(c.page, c.names, answer);
      std::lock_guard guard(keptMutex_);
      kept_[name] = collection;
      return collection;
    }
    return browser::page_side::ToVariant(c.page, c.names, answer);
  }

  std::weak_ptr<Context> context_;
  std::mutex keptMutex_;
  std::map<std::string, OleVariant> kept_;  // the live collections read, by member name
  std::string id_;
  std::uint64_t document_;
  std::string tag_;  // the key of the element's names in the name table
};

// The element's text properties that its node keeps as values (the helpers' `cached`).
constexpr const char* kCachedNames[] = {"id", "name", "className", "type", "title", "alt", "href", "src"};

// The element's cached properties (the level read's answer) as the node's member values.
void SetCachedProperties(TSysNode& node, const Json& properties) {
  if (!properties.is_object()) return;
  for (const auto& [name, value] : properties.items()) {
    if (value.is_string()) node.SetMemberValue(Utf8ToWide(name), OleVariant(Utf8ToWide(value.get<std::string>())));
  }
}

ComPtr<TSysNode> AddElementNode(TSysNode& parent, const std::shared_ptr<Context>& context, const Json& item,
                                std::uint64_t document) {
  const std::string id = item.at(0).get<std::string>();
  const WideString type = Utf8ToWide(item.at(1).get<std::string>());
  const std::string named = item.at(2).get<std::string>();
  const OleVariant identifier =
      named.empty() ? OleVariant(item.at(3).get<std::int32_t>()) : OleVariant(Utf8ToWide(named));
  const auto prepare = [&](TSysNode& node) {
    node.SetProperty(kElementIdProperty, OleVariant(Utf8ToWide(id)));
    node.SetProperty(kElementDocumentProperty, OleVariant(static_cast<double>(document)));
    node.SetMemberValue(u"ObjectType", OleVariant(type));
    node.SetMemberValue(u"ObjectIdentifier", identifier);
    node.SetMemberValue(u"tagName", OleVariant(Utf8ToWide(item.at(4).get<std::string>())));
    node.SetMemberValue(u"idStr", OleVariant(Utf8ToWide(item.at(5).get<std::string>())));
    if (item.size() >= 7) SetCachedProperties(node, item.at(6));
    node.SetPivotWindow(context->window);
    auto element = browser::page_side::MakeElementObject(context->page, context->names, id, document);
    TakeSnapshot(*context, id, item, document);
    auto reads = MakeObject<TSnapshotElement>(element, context->SnapshotOf(id), std::weak_ptr<Context>(context));
    node.SetNativeObject(GUID_NULL, static_cast<IDispatch*>(reads.Get()));
    auto objectContext =
        MakeObject<TNodeObjectContext>([element] { return element; }, Utf8ToWide(id),
                                       WideLowerCase(Utf8ToWide(item.at(4).get<std::string>())), OleVariant());
    objectContext->SetKind(kinds::kWebElement, 0);
    node.SetContextObject(kContextItemKey, static_cast<IpwObjectContext2*>(objectContext.Get()));
    // The element object the element builder asks for: the builders attach the element's control
    // slice (check box, select, button, frame) by its control type.
    const Json noProperties;
    auto info = MakeObject<TControlInfo>(
        ControlTypeOf(item.at(4).get<std::string>(), item.size() >= 7 ? item.at(6) : noProperties,
                      item.size() >= 9 && item.at(8).is_string() ? item.at(8).get<std::string>() : std::string()));
    auto elementObject = MakeObject<TElementObject>(
        ComPtr<IUnknown>(static_cast<IpwObjectContext2*>(objectContext.Get())), ComPtr<IDispatch>(info.Get()));
    node.SetNativeObject(kinds::kWebElement, static_cast<IpwTabContext*>(elementObject.Get()));
    // What a user changes is read from the element at each call (and written to it): no cached
    // copy, and no property searches look at. The value is never carried: a page's script may set
    // it without any change the page could count.
    node.SetLiveMember(u"value", [element](std::vector<OleVariant>& args) {
      return ElementMember(element.Get(), u"value", DISPID_UNKNOWN, args);
    });
    // The element's texts: as the search that found the element carried them while the document
    // is unchanged, else from the element; a put goes to the element and drops them.
    const auto snapshot = context->SnapshotOf(id);
    const std::weak_ptr<Context> weak = context;
    const auto carriedOrLive = [element, snapshot, weak](const char16_t* name) {
      return [element, snapshot, weak, name](std::vector<OleVariant>& args) {
        if (args.empty()) {
          if (auto kept = CarriedValue(weak, *snapshot, name)) return std::move(*kept);
        } else {
          DropCarried(*snapshot);
        }
        return ElementMember(element.Get(), name, DISPID_UNKNOWN, args);
      };
    };
    node.SetLiveMember(u"checked", [element](std::vector<OleVariant>& args) {
      return ElementMember(element.Get(), u"checked", DISPID_UNKNOWN, args);
    });
    for (const char16_t* text : {u"innerText", u"textContent"}) node.SetLiveMember(text, carriedOrLive(text));
    node.SetLiveMember(u"Enabled", [element](std::vector<OleVariant>& args) {
      if (!args.empty()) throw EOleSysError(u"Enabled cannot be written", DISP_E_BADPARAMCOUNT);
      return ElementMember(element.Get(), u"Enabled", dispids::IpwPageObject::kEnabled, args);
    });
    AddElementMembers(node, context, id, document);
    // Every other member of the element, and the writes of the text properties the node keeps,
    // go to the element.
    auto members = MakeObject<TElementMembers>(weak, id, document, item.at(4).get<std::string>());
    node.SetMemberFallback(ChildCallsOver(node, ComPtr<IDispatch>(members.Get())).Get());
    node.SetValueWriter([members](WideStringView name, const OleVariant& value) {
      for (const char* cachedName : kCachedNames) {
        if (SameTextIgnoringCase(Utf8ToWide(cachedName), name)) return members->Write(cachedName, value);
      }
      return value;  // the node's own values (its type and identifier)
    });
    AttachLevel(node, context, id, document);
  };
  // A test object a search answered before its place was known is placed here: the same object.
  auto pending = context->TakePending(id, document);
  auto made = pending ? parent.AdoptChild(pending, type, {identifier}, prepare)
                      : parent.AddChild(type, {identifier}, GUID_NULL, prepare);
  context->NoteNode(id, document, *made);
  return made;
}

void RemoveAll(TSysNode& node) {
  for (const auto& child : node.Children()) node.RemoveChild(child.Get());
}

// Makes a node's children those of a level read (`items`, the level helper's list), keeping the
// nodes of elements that are still there under the same name; with the children's own lists (a
// deep read) their levels too, each marked read.
void ApplyLevel(TSysNode& self, const std::shared_ptr<Context>& c, const Json& items, std::uint64_t current) {
  std::map<std::string, ComPtr<TSysNode>> kept;
  for (const auto& child : self.Children()) kept.emplace(ElementIdOf(*child), child);
  std::vector<ComPtr<TSysNode>> order;
  for (const auto& item : items) {
    const std::string id = item.at(0).get<std::string>();
    auto it = kept.find(id);
    if (it != kept.end()) {
      const std::string named = item.at(2).get<std::string>();
      const OleVariant identifier =
          named.empty() ? OleVariant(item.at(3).get<std::int32_t>()) : OleVariant(Utf8ToWide(named));
      if (it->second->MemberValue(u"ObjectType").AsString() == Utf8ToWide(item.at(1).get<std::string>()) &&
          it->second->MemberValue(u"ObjectIdentifier").AsString() == identifier.AsString() &&
          it->second->MemberValue(u"ObjectIdentifier").Get().vt == identifier.Get().vt) {
        it->second->SetMemberValue(u"idStr", OleVariant(Utf8ToWide(item.at(5).get<std::string>())));
        if (item.size() >= 7) SetCachedProperties(*it->second, item.at(6));
        TakeSnapshot(*c, id, item, current);
        order.push_back(it->second);
        kept.erase(it);
        continue;
      }
    }
    order.push_back(nullptr);
  }
  for (const auto& [id, child] : kept) self.RemoveChild(child.Get());
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (!order[i]) order[i] = AddElementNode(self, c, items[i], current);
  }
  // Moving each child costs a pass over the children: only when the order changed.
  const auto children = self.Children();
  bool inOrder = children.size() == order.size();
  for (std::size_t i = 0; inOrder && i < order.size(); ++i) inOrder = children[i].Get() == order[i].Get();
  if (!inOrder) {
    for (std::size_t i = 0; i < order.size(); ++i) self.MoveChild(order[i].Get(), i);
  }
  for (std::size_t i = 0; i < order.size(); ++i) {
    const Json& item = items[i];
    if (item.size() < 8 || !item.at(7).is_array()) continue;
    ApplyLevel(*order[i], c, item.at(7), current);
    c->MarkRead(item.at(0).get<std::string>(), current);
  }
}

// The name of an element node's member that the search helper answers, as the helper takes it;
// empty for any other name. Members are found ignoring case. "name" is not among them: the node's
// own "Name" comes first.
std::string SearchableProperty(WideStringView property) {
  static const char* const kNames[] = {"tagName", "idStr", "nameStr", "id",   "className",
                                       "type",    "title", "alt",     "href", "src"};
  for (const char* name : kNames) {
    if (SameTextIgnoringCase(Utf8ToWide(name), property)) return name;
  }
  return {};
}

// The child of `node` that stands for a link of a search answer (same element, type and
// identifier), reading the node's level when it was not read and once more with a refresh when
// the child is not there or not the same; nil when there is none even then.
ComPtr<TSysNode> ChildForLink(Context& c, TSysNode& node, const Json& link, std::uint64_t document) {
  const std::string id = link.at(0).get<std::string>();
  const WideString type = Utf8ToWide(link.at(1).get<std::string>());
  const std::string named = link.at(2).get<std::string>();
  const OleVariant identifier =
      named.empty() ? OleVariant(link.at(3).get<std::int32_t>()) : OleVariant(Utf8ToWide(named));
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (attempt == 0) {
      std::int32_t count = 0;
      node.GetChildCount(&count);  // reads the level when it was not read yet
    } else {
      node.Refresh();
    }
    // The element's node is the one child with its identifier.
    auto child = c.ChildWithId(node, id, document);
    if (child) {
      const OleVariant kept = child->MemberValue(u"ObjectIdentifier");
      if (child->MemberValue(u"ObjectType").AsString() == type && kept.Get().vt == identifier.Get().vt &&
          kept.AsString() == identifier.AsString()) {
        return child;
      }
    }
  }
  return nullptr;
}

// The search below a node (the page's when elementId is empty) in one evaluation of the search
// helper; the candidates' nodes are found (levels read as needed) and their cached properties
// brought up to date from the answer, as a refresh would. A candidate whose node cannot be found
// ends the list there, incomplete.
void AttachSearch(TSysNode& node, std::weak_ptr<Context> weak, std::string elementId, std::uint64_t document) {
  node.SetElementSearch(
      [weak, elementId, document](TSysNode& self, WideStringView property, WideStringView text, WideStringView tag,
                                  std::int32_t maxCount) -> std::optional<TSysNode::ElementCandidates> {
        const std::string name = SearchableProperty(property);
        if (name.empty()) return std::nullopt;
        auto c = weak.lock();
        if (!c || c->page->Closed()) return std::nullopt;
        const std::uint64_t current = c->page->Document();
        if (document != 0 && current != document) return TSysNode::ElementCandidates{};  // its element is gone
        const std::string target = elementId.empty() ? std::string("document") : ElementByIdExpression(elementId);
        std::string answer;
        try {
          answer = c->page
                       ->Evaluate(SearchExpression(target, Json(name).dump() + ", " + Json(WideToUtf8(text)).dump() +
                                                               ", " + Json(WideToUtf8(tag)).dump() + ", " +
                                                               std::to_string(std::max(maxCount, 1))))
                       .object.value("value", std::string());
        } catch (const BrowserError& e) {
          RaiseBrowserError(e);
        }
        const Json result = Json::parse(answer.empty() ? std::string("null") : answer);
        TSysNode::ElementCandidates candidates;
        if (!result.is_object()) return candidates;  // the element is gone: nothing below it
        candidates.complete = result.value("complete", false);
        for (const auto& chain : result.at("found")) {
          ComPtr<TSysNode> at(&self);
          for (const auto& link : chain) {
            at = ChildForLink(*c, *at, link, current);
            if (!at) break;
            if (link.size() >= 5) SetCachedProperties(*at, link.at(4));
          }
          if (!at) {
            candidates.complete = false;
            break;
          }
          candidates.nodes.push_back(at);
        }
        return candidates;
      });
}

// The loader of one node's level (the page's when elementId is empty; document 0: any document).
// An ask reads the node's level; a refresh reads its whole subtree in the same one evaluation.
void AttachLevel(TSysNode& node, std::shared_ptr<Context> context, std::string elementId, std::uint64_t document) {
  std::weak_ptr<Context> weak = context;
  // The page node's loader holds the context; the element nodes' loaders and members only look.
  std::shared_ptr<Context> owned = elementId.empty() ? context : nullptr;
  AttachSearch(node, weak, elementId, document);
  node.SetChildLoader([owned, weak, elementId, document](TSysNode& self, bool refresh) {
    (void)owned;
    auto c = weak.lock();
    if (!c || c->page->Closed()) return;
    const std::uint64_t current = c->page->Document();
    if (document != 0 && current != document) {  // an element of a document that is gone
      RemoveAll(self);
      return;
    }
    const Level level = c->LevelOf(elementId);
    if (level.read && level.document == current && !refresh) return;
    // The first read of this document's level: the children of other documents go; those a
    // search placed from this document's answers stay (the read keeps them where they still are).
    if (level.document != current) DropElementNodes(self, current);
    const std::string target = elementId.empty() ? std::string("document") : ElementByIdExpression(elementId);
    // The document's change count (installed at the first read of a document) and its title are
    // read in the same evaluation, before the tree: "COUNT:TITLE" (ChangesAnswerExpression), a
    // line break and the list.
    const std::string answer = c->page
                                   ->Evaluate(std::string("(() => { const w = window; ") + kChangeCounter + " return " +
                                              ChangesAnswerExpression() + " + '\\n' + (" + LevelHelper() + ").call(" +
                                              target + ", " + (refresh ? "true" : "false") + "); })()")
                                   .object.value("value", std::string());
    if (c->page->Document() != current) return;  // the page moved on meanwhile: read again at the next ask
    c->MarkRead(elementId, current);
    const std::size_t lineBreak = answer.find('\n');
    const auto seen = ParseChangesAnswer(std::string_view(answer).substr(0, lineBreak));
    const std::string text = lineBreak == std::string::npos ? std::string() : answer.substr(lineBreak + 1);
    c->SetChanges(current, seen ? seen->changes : -1, seen ? seen->title : std::nullopt);
    const Json items = Json::parse(text.empty() ? std::string("null") : text);
    if (!items.is_array()) {  // the element is gone
      RemoveAll(self);
      return;
    }
    ApplyLevel(self, c, items, current);
  });
}

}  // namespace

namespace {

// The context of each page node with element nodes (a page node's loader holds it).
std::mutex contextsMutex;
std::map<const TSysNode*, std::weak_ptr<Context>> contexts;

std::shared_ptr<Context> ContextOf(const TSysNode& pageNode) {
  std::lock_guard guard(contextsMutex);
  auto it = contexts.find(&pageNode);
  return it == contexts.end() ? nullptr : it->second.lock();
}

// The child of `node` for a level item of a search's chain, made from the item when the node has
// none (its level is not read for it: a later read keeps it, in the page's order), or made anew
// when the element's node stands for another element now (renamed); its cached properties and
// snapshot brought up to date.
ComPtr<TSysNode> ChildForItem(TSysNode& node, const std::shared_ptr<Context>& c, const Json& item,
                              std::uint64_t document, std::int64_t changes) {
  const std::string& id = item.at(0).get_ref<const std::string&>();
  auto child = c->ChildWithId(node, id, document);
  if (child && changes >= 0) {
    // Brought up to date from an answer of the same document and change count: the page has not
    // changed since, so neither has the item (an ancestor shared by many found elements is met
    // once per element).
    auto snapshot = c->SnapshotOf(id);
    std::lock_guard guard(snapshot->mutex);
    if (snapshot->document == document && snapshot->changes == changes) return child;
  }
  if (child) {
    const std::string named = item.at(2).get<std::string>();
    const OleVariant identifier =
        named.empty() ? OleVariant(item.at(3).get<std::int32_t>()) : OleVariant(Utf8ToWide(named));
    const OleVariant kept = child->MemberValue(u"ObjectIdentifier");
    if (child->MemberValue(u"ObjectType").AsString() == Utf8ToWide(item.at(1).get<std::string>()) &&
        kept.Get().vt == identifier.Get().vt && kept.AsString() == identifier.AsString()) {
      child->SetMemberValue(u"idStr", OleVariant(Utf8ToWide(item.at(5).get<std::string>())));
      SetCachedProperties(*child, item.at(6));
      TakeSnapshot(*c, id, item, document);
      return child;
    }
    node.RemoveChild(child.Get());
  }
  return AddElementNode(node, c, item, document);
}

}  // namespace

void AttachElementNodes(TSysNode& pageNode, std::shared_ptr<browser::Page> page,
                        std::shared_ptr<browser::page_side::DomNames> names, std::int32_t window) {
  auto context = std::make_shared<Context>();
  {
    ComPtr<IUnknown> reference;
    if (Succeeded(pageNode.Resolve(reference.Put()))) context->pageNode = QueryAs<IpwNodeReference>(reference.Get());
  }
  context->page = std::move(page);
  context->names = std::move(names);
  context->window = window;
  {
    std::lock_guard guard(contextsMutex);
    std::erase_if(contexts, [](const auto& entry) { return entry.second.expired(); });
    contexts[&pageNode] = context;
  }
  AttachLevel(pageNode, std::move(context), std::string(), 0);
}

const std::string& FoundElementsHelper() { return FoundHelper(); }

namespace {

// Whether `kept` holds the text `utf8` (an ASCII text compared unit by unit, without a copy).
bool HoldsText(const std::optional<OleVariant>& kept, const std::string& utf8) {
  if (!kept || kept->Get().vt != VT_BSTR) return false;
  const WideStringView have = BstrView(kept->Get().bstrVal);
  if (std::any_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return have == Utf8ToWide(utf8);
  return have.size() == utf8.size() && std::equal(have.begin(), have.end(), utf8.begin(),
                                                  [](char16_t a, char b) { return a == static_cast<char16_t>(b); });
}

// Keeps what a search carried for an element in its snapshot, stamped with the answer's change
// count: a snapshot of another count starts again from these values alone (what it held is read
// from the element).
void KeepCarriedAnew(ElementSnapshot& carriedTo, const Json& innerText, const Json& textContent, std::uint64_t document,
                     std::int64_t changes) {
  ElementSnapshot* snapshot = &carriedTo;
  std::lock_guard guard(snapshot->mutex);
  const bool anew = snapshot->document != document || snapshot->changes != changes;
  if (anew) {
    snapshot->values.clear();
    snapshot->width.reset();
    snapshot->height.reset();
    snapshot->sizes = false;
    snapshot->document = document;
    snapshot->changes = changes;
  }
  auto& inner = snapshot->carried[0];
  auto& content = snapshot->carried[1];
  if (innerText.is_string()) {
    if (!(textContent == 1)) snapshot->SeparateTexts();  // textContent no longer innerText's
    // A search made again mostly brings the texts it brought before: those are kept as they are.
    const std::string& text = innerText.get_ref<const std::string&>();
    if (!HoldsText(inner, text)) inner = OleVariant(Utf8ToWide(text));
  } else if (anew) {
    inner.reset();
  }
  if (textContent.is_string()) {
    const std::string& text = textContent.get_ref<const std::string&>();
    if (!HoldsText(content, text)) content = OleVariant(Utf8ToWide(text));
    snapshot->sameTexts = false;
  } else if (textContent == 1 && innerText.is_string()) {
    content.reset();
    snapshot->sameTexts = true;
  } else if (anew) {
    content.reset();
    snapshot->sameTexts = false;
  }
}

// The text properties a search carried (the found helper's "properties") as the node's values.
// A property left out is empty now: a value the node kept from an earlier read is emptied (an
// element has the same properties all its life, so a node never holds one its element lacks).
void SetFoundProperties(TSysNode& node, const Json& properties) {
  if (!properties.is_object()) return;
  const auto set = [&](const char16_t* member, const char* name) {
    auto it = properties.find(name);
    if (it != properties.end() && it->is_string()) {
      node.SetMemberValue(member, OleVariant(Utf8ToWide(it->get_ref<const std::string&>())));
      return;
    }
    const OleVariant kept = node.MemberValue(member);
    if (kept.Get().vt == VT_BSTR && !BstrView(kept.Get().bstrVal).empty()) node.SetMemberValue(member, OleVariant(u""));
  };
  static const std::vector<WideString> kMembers = [] {
    std::vector<WideString> members;
    for (const char* name : kCachedNames) members.push_back(Utf8ToWide(name));
    return members;
  }();
  for (std::size_t i = 0; i < std::size(kCachedNames); ++i) set(kMembers[i].c_str(), kCachedNames[i]);
  set(u"nameStr", "nameStr");
  set(u"idStr", properties.contains("idStr") ? "idStr" : "id");
}

// How many pending nodes one evaluation places at most: the one needed and those made after it.
constexpr std::size_t kPlacedTogether = 64;

// Places a pending element node: its chain asked for in one evaluation, then its ancestors'
// nodes found or made as a search of old made them, and this node adopted as the element's
// (AddElementNode). The pending nodes made after it (the next elements of the search that made
// it, kPlacedTogether in all) are placed by the same evaluation where their elements are still
// there and have test objects: a loop over a search's elements that reads what only a placed
// node answers asks once for a run of them, not twice for each. Raises when the page, the
// document or the element is gone.
void PlaceFoundNode(const std::weak_ptr<Context>& weak, const std::string& id, std::uint64_t document, TSysNode& self) {
  auto c = weak.lock();
  if (!c || c->page->Closed() || c->page->Document() != document)
    throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
  auto pageNode = c->PageNode();
  if (!pageNode) throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
  Json ids = Json::array({id});
  for (auto& other : c->PendingAfter(id, document, kPlacedTogether - 1)) ids.push_back(std::move(other));
  // The others first with it (one of them without a test object now fails the whole list), else
  // it alone.
  const std::int64_t before = c->page->Conn().CallsSent();
  const std::string text =
      c->page
          ->Evaluate(
              "(() => { const ids = " + ids.dump() + "; " + kElementByIdScript +
              " const e = byId(ids[0]); if (!e) return 'null'; const h = (" + ChainHelper() +
              "); if (ids.length > 1) { const f = h.call(document, [e, ...ids.slice(1).map(byId).filter((x) "
              "=> x)]); if (typeof f === 'string' && f !== 'null') return f; } return h.call(document, [e]); })()")
          .object.value("value", std::string());
  c->NoteOwnRead(before, c->page->Conn().CallsSent());
  auto parsed = browser::page_side::ParseFoundElements(text);
  if (!parsed || parsed->elements.empty() || parsed->elements[0].first != id || c->page->Document() != document)
    throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
  // The evaluation read the document's change count: it confirms the count as a level read does.
  if (parsed->changes >= 0) c->SetChanges(document, parsed->changes);
  FoundElementNode(*pageNode, parsed->elements[0].second, parsed->changes);
  if (self.Pending()) throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
  for (std::size_t i = 1; i < parsed->elements.size(); ++i) {
    try {
      FoundElementNode(*pageNode, parsed->elements[i].second, parsed->changes);
    } catch (const std::exception&) {
      // that node stays apart, placed when it is needed
    }
  }
}

ComPtr<TSysNode> FoundById(const std::shared_ptr<Context>& c, const browser::page_side::NamedElement& found,
                           std::int64_t changes) {
  const std::string& id = found.id;
  if (id.empty()) return nullptr;
  const std::uint64_t document = c->page->Document();
  c->AdvanceChanges(document, changes);
  ComPtr<TSysNode> node;
  std::shared_ptr<ElementSnapshot> snapshot;
  bool given = false;  // the node apart holds these properties already
  {
    std::lock_guard guard(c->pendingMutex);
    if (c->pendingDocument != document) c->ClearPendingLocked(document);
    Context::PendingNode* entry = c->pending.Find(id);
    if (entry && entry->node->Pending()) {
      node = entry->node;
      snapshot = entry->snapshot;
      // Only the answers of searches write the members of a node apart (a put places it first).
      given = entry->properties == found.properties && entry->href == found.href;
      if (!given) {
        entry->properties = found.properties;
        entry->href = found.href;
      }
    }
  }
  if (!node) node = c->NodeWithId(id, document);
  if (!node) {
    // A test object that stands apart until its place is needed: its element's identifier,
    // what the search carried and its texts read live; the rest once placed.
    node = MakeObject<TSysNode>(nullptr, u"", std::vector<OleVariant>{}, GUID_NULL);
    node->SetProperty(kElementIdProperty, OleVariant(Utf8ToWide(id)));
    node->SetProperty(kElementDocumentProperty, OleVariant(static_cast<double>(document)));
    snapshot = c->SnapshotOf(id);
    const std::weak_ptr<Context> weak = c;
    for (const char16_t* name : {u"innerText", u"textContent"}) {
      node->SetLiveMember(name, [weak, snapshot, id, document, name](std::vector<OleVariant>& args) {
        if (args.empty()) {
          if (auto kept = CarriedValue(weak, *snapshot, name)) return std::move(*kept);
        } else {
          DropCarried(*snapshot);
        }
        auto context = weak.lock();
        if (!context) throw EOleSysError(Utf8ToWide(browser::kStaleObjectMessage), E_FAIL);
        auto element = browser::page_side::MakeElementObject(context->page, context->names, id, document);
        return ElementMember(element.Get(), name, DISPID_UNKNOWN, args);
      });
    }
    node->SetPending([weak, id, document](TSysNode& self) { PlaceFoundNode(weak, id, document, self); });
    std::lock_guard guard(c->pendingMutex);
    if (c->pendingDocument == document)
      c->KeepPendingLocked(id, Context::PendingNode{node, found.properties, found.href, snapshot});
  }
  if (!given) SetFoundProperties(*node, found.Properties());
  if (!snapshot) snapshot = c->SnapshotOf(id);
  KeepCarriedAnew(*snapshot, found.innerText, found.textContent, document, changes);
  return node;
}

}  // namespace

ComPtr<TSysNode> FoundElementNode(TSysNode& pageNode, const browser::page_side::NamedElement& found,
                                  std::int64_t changes) {
  auto c = ContextOf(pageNode);
  if (!c || c->page->Closed()) return nullptr;
  return FoundById(c, found, changes);
}

ComPtr<TSysNode> FoundElementNode(TSysNode& pageNode, const Json& found, std::int64_t changes) {
  auto c = ContextOf(pageNode);
  if (!c || c->page->Closed() || !found.is_array() || found.size() < 2) return nullptr;
  if (found.at(0).is_string()) {
    const auto named = browser::page_side::NamedElement::OfEntry(found);
    return named ? FoundById(c, *named, changes) : nullptr;
  }
  if (!found.at(0).is_array()) return nullptr;
  const std::uint64_t document = c->page->Document();
  c->AdvanceChanges(document, changes);
  ComPtr<TSysNode> node(&pageNode);
  std::string id;
  for (const auto& item : found.at(0)) {
    if (!item.is_array() || item.size() < 10) return nullptr;
    node = ChildForItem(*node, c, item, document, changes);
    if (!node) return nullptr;
    id = item.at(0).get<std::string>();
  }
  if (id.empty()) return nullptr;
  if (found.at(1).is_object()) KeepCarried(*c, id, found.at(1), document, changes);
  return node;
}

void NoteChangesSeen(TSysNode& pageNode, std::uint64_t document, std::int64_t changes, std::int64_t calls) {
  auto c = ContextOf(pageNode);
  if (!c || changes < 0 || c->page->Closed() || c->page->Document() != document) return;
  std::lock_guard guard(c->changesMutex);
  if (c->changesDocument == document && c->changes > changes) return;  // never back to an older count
  c->changesDocument = document;
  c->changes = changes;
  c->confirmedMs = CurrentClock().NowMs();
  c->confirmedCalls = calls;
}

std::optional<std::string> KeptDocumentTitle(TSysNode& pageNode, std::uint64_t document) {
  auto c = ContextOf(pageNode);
  if (!c || c->page->Closed() || c->page->Document() != document) return std::nullopt;
  return c->KeptTitle(document);
}

void DropElementNodes(TSysNode& pageNode, std::uint64_t document) {
  for (const auto& child : pageNode.Children()) {
    OleVariant value;
    if (Failed(child->GetPropertyValue(kElementDocumentProperty, value.Ptr()))) continue;
    if (value.Get().vt == VT_R8 && static_cast<std::uint64_t>(value.Get().dblVal) != document) {
      pageNode.RemoveChild(child.Get());
    }
  }
}

std::string ElementIdOf(TSysNode& node) {
  OleVariant value;
  if (Failed(node.GetPropertyValue(kElementIdProperty, value.Ptr()))) return {};
  const VARIANT& v = value.Get();
  if (v.vt != VT_BSTR) return {};
  return WideToUtf8(BstrView(v.bstrVal));
}

std::pair<double, double> ElementViewportCentre(browser::Page& page, const std::string& id) {
  const std::string text =
      page.Evaluate("(" + std::string(kPlaceHelper) + ").call(" + ElementByIdExpression(id) + ", false)")
          .object.value("value", std::string());
  const Json rect = Json::parse(text, nullptr, false);
  if (!rect.is_array() || rect.size() != 4 || !rect.at(0).is_number() || !rect.at(1).is_number() ||
      !rect.at(2).is_number() || !rect.at(3).is_number())
    throw BrowserError(browser::ErrorKind::StaleObject, browser::kStaleObjectMessage);
  return {rect.at(0).get<double>() + rect.at(2).get<double>() / 2,
          rect.at(1).get<double>() + rect.at(3).get<double>() / 2};
}

ComPtr<TSysNode> FindElementNode(TSysNode& pageNode, const std::vector<std::string>& chain) {
  auto c = ContextOf(pageNode);
  if (!c) return nullptr;
  ComPtr<TSysNode> node(&pageNode);
  for (const auto& id : chain) {
    ComPtr<TSysNode> next;
    for (int attempt = 0; attempt < 2 && !next; ++attempt) {
      if (attempt == 0) {
        std::int32_t count = 0;
        node->GetChildCount(&count);  // reads the level when it was not read yet
      } else {
        node->Refresh();
      }
      next = c->ChildWithId(*node, id, c->page->Document());
    }
    if (!next) return nullptr;
    node = next;
  }
  return node;
}

}  // namespace pw::host
