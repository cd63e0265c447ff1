if (!window.__pwChangeObserver) {
  const cw = window;
  cw.__pwChanges = 0;
  cw.__pwChangeObserver = new MutationObserver(() => {
    ++cw.__pwChanges;
  });
  cw.__pwChangeObserver.observe(document, {subtree: true, childList: true, attributes: true, characterData: true});
  for (const k of ['input', 'change'])
    document.addEventListener(k, () => {
      ++cw.__pwChanges;
    }, true);
}
