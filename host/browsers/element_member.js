// A test object's member of its element (element_nodes.h), called on the page's document in the
// host's world apart. Takes the element's identifier, kCall's kind (member_calls.txt), the member's
// name and the arguments as givenValues takes them (given, holes, values). Gives kTag.Gone when the
// element is gone, kTag.Unknown when the element has no such member here (the page's own world may:
// page_world.h), kTag.Text and the name for kCall.Resolve, kTag.Method for a method read as a
// property, kTag.Text and the text for a text, kTag.Found and the found elements' JSON text for an
// element with a test object, any other value as it is. Given: kCall, kTag, givenValues
// (given_values.js), byId, resolveName and foundHelper.
function(id, kind, name, given, holes, ...values) {
  const e = byId(id);
  if (!e) return kTag.Gone;
  const key = resolveName.call(e, name);  // browser/page_side/resolve_name.js
  if (key === '') return kTag.Unknown;
  if (kind === kCall.Resolve) return kTag.Text + key;
  const args = givenValues(given, holes, values, byId);
  let v;
  if (kind === kCall.Put) {
    e[key] = args[0];
    v = e[key];
  } else {
    const m = e[key];
    if (typeof m === 'function') {
      if (kind === kCall.Get) return kTag.Method;
      v = m.apply(e, args);
    } else if (args.length && m != null && typeof m.item === 'function') {
      v = m.item(args[0]);
    } else {
      v = m;
    }
  }
  if (typeof v === 'string') return kTag.Text + v;
  if (v && typeof v === 'object' && v.nodeType === 1) {
    let f = null;
    try {
      f = foundHelper.call(document, [v]);
    } catch (x) {
      f = null;
    }
    if (typeof f === 'string' && f !== 'null') return kTag.Found + f;
  }
  return v;
}
