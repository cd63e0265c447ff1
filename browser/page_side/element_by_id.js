// byId(i): the element of the identifier `i` (element_id.js) while it is still in its document;
// null for an identifier the window does not know, an element gone or taken out of its document.
// Given: kName (member_calls.txt).
(i) => {
  const r = window[kName.ById] && window[kName.ById].get(i);
  const x = r && r.deref();
  return x && x.isConnected ? x : null;
}
