// Chooses item `row` of the drop-down list whose select has the identifier `id` (a choice in its
// list window, browsers.h): the select's option at that index is selected, with the input and
// change events a user's choice fires. Gives false for an option that is missing or disabled
// (itself or its group), true otherwise (no events where it was selected already); throws where
// the select is gone. Given: byId (element_by_id.js).
(id, row) => {
  const s = byId(id);
  if (!s) throw new Error('The object no longer exists');
  const o = s.options[row];
  if (!o || o.disabled || (o.parentElement && o.parentElement.tagName === 'OPTGROUP' && o.parentElement.disabled))
    return false;
  if (s.selectedIndex === row) return true;
  s.selectedIndex = row;
  s.dispatchEvent(new Event('input', {bubbles: true}));
  s.dispatchEvent(new Event('change', {bubbles: true}));
  return true;
}
