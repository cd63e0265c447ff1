// One text property `name` of the element of the identifier `id`, as the level read reads it: a
// text, null when the element's property is no text, kTag.Gone when the element is gone ("idStr"
// is its id, "nameStr" its name attribute). Given: idText (id_text.js), byId (element_by_id.js),
// kTag (member_calls.txt).
function(id, name) {
  const e = byId(id);
  if (!e) return kTag.Gone;
  try {
    if (name === 'idStr') return idText(e);
    if (name === 'nameStr') return e.getAttribute('name') || '';
    const v = e[name];
    return typeof v === 'string' ? v : null;
  } catch (x) {
    return null;
  }
}
