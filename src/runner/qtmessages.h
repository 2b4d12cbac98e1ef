#pragma once

// Qt's own warnings reach kestrix-run's standard error, which a service's
// journal keeps: those of the SQL drivers about a connection already gone are
// left out, as the store tells the failure in its own words; any other is a
// line of kestrix-run's ("kestrix-run: Qt: ...").
void installRunnerMessageHandler();
