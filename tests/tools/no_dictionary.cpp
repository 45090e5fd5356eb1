// Loaded ahead of Enchant into a program under test, so that no spelling dictionary can be opened:
// the machine's own dictionaries cannot be hidden from Enchant's Hunspell provider otherwise.
#include <enchant.h>

extern "C" EnchantDict* enchant_broker_request_dict(EnchantBroker*, const char*) { return nullptr; }
extern "C" const char* enchant_broker_get_error(EnchantBroker*) { return nullptr; }
