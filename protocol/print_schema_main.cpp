// tolvane-protocol-schema: prints the message schema as data. Its output
// is protocol/schema.json:
//     build/bin/tolvane-protocol-schema > protocol/schema.json
#include <iostream>

#include "protocol/schema.h"

int main() {
    std::cout << protocol::schema_json();
    return 0;
}
