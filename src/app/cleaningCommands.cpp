#include "app/main.h"
#include "cleaning/blackForm.h"
#include "cleaning/cleanMouseForm.h"
#include "cleaning/testKeyboard.h"
#include "toolkit/Application.h"

// The four cleaning commands of the main window. Each works on a fresh window, released once
// its modal showing is over.

void TMainFormVar::cleanMouseButtonClick(QObject *)
{
    tk::Application()->CreateForm(CleanMouseFormVar);
    CleanMouseFormVar->cleanMouse();
    CleanMouseFormVar->ShowModal();
    CleanMouseFormVar->Release();
}

void TMainFormVar::CleanKeyboardButtonClick(QObject *)
{
    tk::Application()->CreateForm(CleanMouseFormVar);
    CleanMouseFormVar->cleanKeyboard();
    CleanMouseFormVar->ShowModal();
    CleanMouseFormVar->Release();
}

void TMainFormVar::testKeyboardClick(QObject *)
{
    tk::Application()->CreateForm(TestKeyboardForm);
    TestKeyboardForm->cleanKeyboard();
    TestKeyboardForm->ShowModal();
    TestKeyboardForm->Release();
}

void TMainFormVar::cleanScreenButtonClick(QObject *)
{
    tk::Application()->CreateForm(black);
    black->ShowModal();
    black->Release();
}
