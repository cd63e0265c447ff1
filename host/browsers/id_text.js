// idText(e): the element's id attribute as its "id" property reflects it (a form's "id" may be one
// of its controls, named "id": then the attribute), "" where it has none.
(e) => {
  const v = e.id;
  return typeof v === 'string' ? v : e.getAttribute('id') || '';
}
