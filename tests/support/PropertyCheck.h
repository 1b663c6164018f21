#pragma once

// Checks a rule over generated cases from within a QtTest function. rapidcheck makes
// the cases from small generators, shrinks a failing one to its smallest form and
// prints it with the seed that repeats the run (RC_PARAMS="seed=<n>"); the test
// function then fails naming the rule. RC_PARAMS="max_success=<n>" runs more cases.
//
//   HALVORA_CHECK_RULE("the count never exceeds what was dropped", [](const Link &link) {
//       RC_ASSERT(countOf(link) <= link.dropped());
//   });

#include <QtTest/qtest.h>
#include <rapidcheck.h>

#define HALVORA_CHECK_RULE(rule, ...) \
    do { \
        if (!rc::check(rule, __VA_ARGS__)) \
            QFAIL("the rule \"" rule "\" does not hold: its smallest counterexample is printed above"); \
    } while (false)
