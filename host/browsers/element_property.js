function(id, name) {
  // One text property a test object keeps, as the level read reads it (element_prelude.js gives
  // idText, element_by_id.js byId): a text, null when the element's property is no text, kTag.Gone
  // when the element is gone.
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
