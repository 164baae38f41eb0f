#pragma once

#include "resulttable.h"

// Made-up meetings in the shape of a run's results, so that a report template can be
// designed and previewed without a run.
struct SampleResults
{
    // Thirty rows, two visits per pair of a checkpoint vehicle and a visitor, written
    // through a ResultTable: the columns, the order and the texts are those of a run, and
    // each visit has a made-up place near its checkpoint vehicle's base in Moscow.
    ResultRows rows;
    // The period the visits fall into (day numbers).
    double periodStart = 0.0;
    double periodEnd = 0.0;
    // The columns a new group groups by (the checkpoint vehicle), and a new chart or
    // cross-tab counts by (checkpoint numbers in rows, visitor numbers in columns).
    QString groupColumn;
    QString categoryColumn;
    QString crossColumn;
};

SampleResults sampleResults();
