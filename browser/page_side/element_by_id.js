const byId = (i) => {
  const r = window.__pwById && window.__pwById.get(i);
  const x = r && r.deref();
  return x && x.isConnected ? x : null;
};
