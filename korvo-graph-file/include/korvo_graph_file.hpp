#pragma once

// The graph-file reader: graph descriptions in JSON, from a file or from memory, streamed into
// an executable graph; host layouts as the inspector writes them; and the number syntax they
// share with the inspector's command line.

#include "korvo_graph_file/numbers.hpp"
#include "korvo_graph_file/read_graph.hpp"
#include "korvo_graph_file/read_layout.hpp"
