// The web events of a run whose project handles them: run it with
//   pwhost project new P.pwp
//   pwhost project events P.pwp "Web Testing Events"
//   pwhost run examples/web-events.js --project P.pwp --browser iexplore --url examples/web/form.html
// While a test runs, the navigations of the browsers in the shell-windows collection (the
// "iexplore" kind) reach the project as the event set "Web Testing Events"; the host prints each
// event as "Web Testing Events.MEMBER(ARGUMENTS)". Every event is delivered on a worker of its
// own, so the events of one navigation may print in another order, and the run waits for all of
// them before it ends.
// NavigateTo returns once the page has loaded: the engine reports the load, nothing sleeps.
function fileName(url) {
  return url.substring(url.lastIndexOf('/') + 1);
}
var page = Sys.Browser('iexplore').Page('*form.html');
page.NavigateTo('find.html');
Log.Message('Now it shows ' + fileName(page.URL));
page.NavigateTo('form.html?step=2');
Log.Message('Now it shows ' + fileName(page.URL));
