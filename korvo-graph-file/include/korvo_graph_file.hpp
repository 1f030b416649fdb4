#pragma once

// The graph-file reader: graph descriptions in JSON, from a file or from memory, streamed into
// an executable graph; and the number syntax they share with the inspector's command line.

#include "korvo_graph_file/numbers.hpp"
#include "korvo_graph_file/read_graph.hpp"
