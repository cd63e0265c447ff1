// The test object's name of an element that a call into the page's own world answered, as the
// same node of the host's world apart (`this`): kTag.Found and the found elements' JSON text
// (found_ids.js) where the element has a test object, else null. Given: kTag and foundHelper.
function() {
  let f = null;
  try {
    f = foundHelper.call(document, [this]);
  } catch (x) {
    f = null;
  }
  return typeof f === 'string' && f !== 'null' ? kTag.Found + f : null;
}
