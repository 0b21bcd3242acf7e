// The baseline of the start-up benchmark: a minimal Motif program that maps
// one message box and waits. It has drovel's application class, so that the
// same app-defaults (fonts, sizes) apply to both, and takes its locale from
// the environment as Motif programs do (Xt's own language procedure).
#include <Xm/MessageB.h>
#include <Xm/Xm.h>

int main(int argc, char** argv) {
    XtAppContext app;
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    Widget top = XtVaOpenApplication(&app, "floxen", nullptr, 0, &argc, argv, nullptr, applicationShellWidgetClass,
                                     XmNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(top);
    Widget box = XmCreateWorkingDialog(top, const_cast<char*>("busy"), nullptr, 0);
    XmString text = XmStringCreateLocalized(const_cast<char*>("Unpacking distribution ... please wait"));
    XtVaSetValues(box, XmNmessageString, text, nullptr);
    XmStringFree(text);
    XtManageChild(box);
    XtAppMainLoop(app);
}
