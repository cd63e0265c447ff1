// changeCount(): the document's change count, kept on the window as kName.Changes: one more at each
// batch of the document's mutation records (its subtree's children, attributes and texts) and at
// each input and change event; the counting starts at the first ask (kName.ChangeObserver, 0 then).
// Takes nothing; gives the count. Given: kName (member_calls.txt).
() => {
  const cw = window;
  if (!cw[kName.ChangeObserver]) {
    cw[kName.Changes] = 0;
    cw[kName.ChangeObserver] = new MutationObserver(() => {
      ++cw[kName.Changes];
    });
    cw[kName.ChangeObserver].observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
    for (const k of ['input', 'change'])
      document.addEventListener(k, () => {
        ++cw[kName.Changes];
      }, true);
  }
  return cw[kName.Changes];
}
