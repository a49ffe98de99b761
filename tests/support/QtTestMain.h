// The main of every test program that needs the class library's application (rgn_test(... QT)):
// one TApplicationStartup for the whole run, made before the first test and freed after the last.
// Without a display the headless platform is used; a window test then skips itself.
#pragma once

// Runs setUp once the application is made, before the first test: what one program registers for
// itself (the button class, the host's classes). Called at namespace scope, so it is in place
// before main runs:
//   [[maybe_unused]] const bool kHostClasses = AddQtTestSetUp(RegisterHostClasses);
bool AddQtTestSetUp(void (*setUp)());
