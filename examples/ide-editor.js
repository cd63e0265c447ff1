// The docked editor of a WebAccessibility element, driven by a script through the host's "IDE"
// object (pwhost run examples/ide-editor.js --project P.pwp --ide): the element named
// "PageChecks" is opened, its "title" check is switched off (written into the element at once),
// the editor's picture is saved as ide-editor.png in the current folder, and the editor is closed;
// the run saves the project at its end.
var form = IDE.OpenEditor("PageChecks");
Log.Message("Editing " + form.Caption);
form.Control("cbTitle").Checked = false;
Log.Message("Title check: " + form.Control("cbTitle").Checked);
form.SavePicture("ide-editor.png");
IDE.CloseEditor(form);
