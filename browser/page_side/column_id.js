const columnId = (id) => (id.startsWith('pw') && /^pw[1-9][0-9]{0,14}$/.test(id) ? +id.slice(2) : id);
