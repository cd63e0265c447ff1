// pageSettled(loadLimitMs, rounds): a promise that is kept once the page shows what it has come
// to (browser.h, Page::AwaitSettled). A round waits for two animation frames: the first paints the
// latest change (a scroll, a resize), and before the second the page's answer to it has run (its
// observers, the lazy loads it started, content that became visible). Then the loads that decide
// what the viewport shows and are still under way (the document's fonts, the images that reach into
// the viewport) are waited for, and another round follows; none under way ends it, and so do the
// last of `rounds` and the end of loadLimitMs after the call (the loads are then left as they
// are). A page whose content keeps changing on its own (an animation, a clock) settles all the
// same: nothing is waited for but frames and loads. A page that is not visible paints no frames:
// nothing to wait for. Gives the rounds taken.
(loadLimitMs, rounds) => {
  const frame = () => new Promise((done) => requestAnimationFrame(() => done()));
  const pending = () => {
    const loads = [];
    if (document.fonts && document.fonts.status === 'loading') loads.push(document.fonts.ready);
    const width = innerWidth, height = innerHeight;
    for (const image of document.images) {
      if (image.complete) continue;
      const r = image.getBoundingClientRect();
      if (r.bottom < 0 || r.right < 0 || r.top > height || r.left > width) continue;
      loads.push(image.decode().catch(() => {}));
    }
    return loads;
  };
  const deadline = performance.now() + loadLimitMs;
  return (async () => {
    for (let round = 1;; ++round) {
      if (document.visibilityState !== 'visible') return round - 1;
      await frame();
      await frame();
      const loads = pending();
      const left = deadline - performance.now();
      if (loads.length === 0 || round >= rounds || left <= 0) return round;
      let timer = 0;
      await Promise.race([
        Promise.all(loads), new Promise((done) => {
          timer = setTimeout(done, left);
        })
      ]);
      clearTimeout(timer);
    }
  })();
}
