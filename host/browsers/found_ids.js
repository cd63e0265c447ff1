// The elements a search found (`list`) as a search answers them, by their identifiers, column by
// column (page_helpers.cpp, FoundHelper, says the JSON text it gives); null when an element of the
// list has no test object. Called with the list alone it names all of it, or the first ones of a
// long answer, keeping the list on the window (kName.FoundLists) for the batches after; called
// with (list, from, key, count) it names `count` elements from `from` on (found_batch.js).
// Given: elements (element_prelude.js), foundPlace (found_place.js), changeCount (change_counter.js), columnId
// (column_id.js), keepOnWindow (keep_on_window.js), kName and kLimit (member_calls.txt).
function(list, from, key, count) {
  const {w, gone, idOf, skip, bodyOf} = elements();
  if (gone(this)) return 'null';
  const {d, root, selfOk, upOf} = foundPlace(bodyOf, skip);
  const kWhole = kLimit.Whole, kBatch = kLimit.Chunk, kProbe = 256, kObjectSize = 64, kLists = kName.FoundLists,
        kKept = kName.FoundKept;
  // The page's clock before anything of the answer is read (the kept texts are confirmed below,
  // later): the host dates what the answer carries by it, a batch after the first answer being
  // read at least that much later than the search's own answer.
  const t = typeof performance === 'object' && performance && typeof performance.now === 'function' ?
      performance.now() :
      undefined;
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
      if (x === root) {
        ok = true;
        break;
      }
      if (!x) break;
      const k = known.get(x);
      if (k !== undefined) {
        ok = k;
        break;
      }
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
        if (typeof (v = e.id) === 'string') {
          if (v !== '') (p || (p = {})).id = v;
        } else if ((v = idText(e))) (p || (p = {})).idStr = v;  // a control named "id" stands for it
      }
    } catch (x) {
    }
    try {
      if ((all || (only & 2)) && 'name' in e && typeof (v = e.name) === 'string' && v !== '') (p || (p = {})).name = v;
    } catch (x) {
    }
    try {
      if ((all || (only & 4)) && 'className' in e && typeof (v = e.className) === 'string' && v !== '')
        (p || (p = {})).className = v;
    } catch (x) {
    }
    try {
      if ('type' in e && typeof (v = e.type) === 'string' && v !== '') (p || (p = {})).type = v;
    } catch (x) {
    }
    try {
      if ((all || (only & 8)) && 'title' in e && typeof (v = e.title) === 'string' && v !== '')
        (p || (p = {})).title = v;
    } catch (x) {
    }
    try {
      if ((all || (only & 16)) && 'alt' in e && typeof (v = e.alt) === 'string' && v !== '') (p || (p = {})).alt = v;
    } catch (x) {
    }
    if (all || (only & 64)) {
      const a = plainLinks && Object.getPrototypeOf(e) === anchors && !ownProperty.call(e, 'href') ?
          attribute.call(e, 'href') :
          null;
      if (a !== null && fragment.test(a)) fragmentHref = a;
      else try {
          if ('href' in e && typeof (v = e.href) === 'string' && v !== '') {
            if (base && v.startsWith(base)) v = [v.slice(base.length)];
            else if (dir && v.startsWith(dir)) v = [v.slice(dir.length), 1];
            (p || (p = {})).href = v;
          }
        } catch (x) {
        }
    }
    try {
      if ((all || (only & 32)) && 'src' in e && typeof (v = e.src) === 'string' && v !== '') (p || (p = {})).src = v;
    } catch (x) {
    }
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
    if (own.length !== 0)
      for (const name of reflecting)
        if (ownProperty.call(e, name)) return undefined;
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
      if (s.url !== url || s.baseUri !== baseUri) {
        s.map = new WeakMap();
        s.url = url;
        s.baseUri = baseUri;
      }
      return s;
    }
    const Observer = w.MutationObserver;
    if (typeof Observer !== 'function' || !nativeGetter.test(Function.prototype.toString.call(Observer))) return null;
    s = {map: new WeakMap(), url, baseUri, take: null};
    const drop = (records) => {
      for (const r of records) {
        if (r.type === 'attributes') {
          s.map.delete(r.target);
          continue;
        }
        if (r.type === 'childList') {
          let elements = false;
          for (const n of r.addedNodes)
            if (n.nodeType === 1) {
              elements = true;
              break;
            }
          if (!elements)
            for (const n of r.removedNodes)
              if (n.nodeType === 1) {
                elements = true;
                break;
              }
          if (elements) {
            s.map = new WeakMap();
            continue;
          }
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
    if (k !== undefined &&
        (Object.getPrototypeOf(e) !== k.proto || !keptPrototype(k.proto) || ownNames(e).length !== 0))
      k = undefined;
    if (k === undefined) {
      if (!hasNode(e)) return null;
      const proto = Object.getPrototypeOf(e), only = onlyOf(e);
      k = {proto, id: columnId(idOf(e)), content: shortText(e.textContent), p: filledOf(e, only)};
      if (kept && only !== undefined && e.getRootNode() === d && e.tagName !== 'FORM' &&
          (k.content === null || k.content.length <= kKeptText) && ownNames(e).length === 0 && keptPrototype(proto))
        kept.map.set(e, k);
    }
    // A batch after the first answer carries no texts: by the time a script's reads reach it,
    // after the search and the batches before it, they would mostly be older than a read may be
    // (its test objects read them then).
    const inner = whole ? shortText(e.innerText) : null, content = whole ? k.content : null;
    ids.push(k.id);
    if (whole) inners.push(inner);
    const same = !whole || (content !== null && content === inner);
    if (same) contents.push(1);
    else {
      contents.push(content);
      sameContents = false;
    }
    const p = k.p;
    properties.push(p);
    if (!whole) continue;
    size += 12 + (inner === null ? 0 : inner.length) + (same || content === null ? 0 : content.length) +
        (typeof p === 'string' ? p.length :
             p === 0           ? 0 :
                                 kObjectSize);
    if (i + 1 === kProbe && list.length > kProbe && size / kProbe * list.length > kWhole) batched = true;
    if (batched && size >= kBatch && i + 1 < end) {
      next = i + 1;
      break;
    }
  }
  let more;
  if (next < end) {
    more = [keepOnWindow(kLists, list), next, next - first, list.length];
  } else if (key !== undefined && w[kLists] && end >= list.length) {
    w[kLists].map.delete(key);
  }
  return JSON.stringify({
    changes: changeCount(),
    base,
    dir,
    ids,
    inner: whole ? inners : 0,
    content: sameContents ? 1 : contents,
    properties,
    more,
    t
  });
}
