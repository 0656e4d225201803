#include "util/BuiltinKeys.h"

namespace util {

const char kBuiltinUploadKeyModulus[] = "b71d35bfac151e94aa9a1d289efe07d3b46de111b58f492ab6372a89c3df5234"
                                        "d8b318cfb1e570412f5399c65fee5054e976c3daed551480f22d9854cc25ec7f"
                                        "cf9c7b81fb0964c5adccfd03dd5fe5eb06575029ba3ebbc981b387bec471c4a4"
                                        "77a7686e42c049343899766a356cb20f719b950a67e8d410f0b297be25e1c675"
                                        "11bf62d005d53ef13893dab235a036fc585d0dc9ee53db211ad8243bc2e82f7d"
                                        "3ce8d1b9dda51e5f69d5da6fa9028041ca40e76aad1d4d0aefd37af484ba3f75"
                                        "9e9897924b61bf31766b7ddcef4e0d11d4d0c3131df9f23c7599f732a25b5cc8"
                                        "1157e16b42c00e31d0e858051ee66c0736e86678f4df0eb2e0c47c78cdaf1442"
                                        "a71c9678b9bdde9cb5ca5c903cf6c350a0a4f70bda2e18255ad0578d852bd5bd"
                                        "ad9e60464862a0c05ec3d9a55598c5ba576eea6d02a4fd52b8e20ed5b97063a2"
                                        "9eda7f65e177ebb8373dbda501441c6d9351cd3ee719c9593832ee8b21cf3aea"
                                        "1f693f919e391055d3dd23eb725c22982aa74d8c0960f21d866818d2d349006a"
                                        "3565df9a5a8cb0659847b36cc713a739399e1b4dfdd86fc2e023c5a335bde0e1"
                                        "06b170e6a41ecbf4f3426edf68ea17d91f0458ba4e916ee669f3681693686419"
                                        "ff47471246d96100eb64d79e6e50a55ad636b65d13adbd68600de6a439fd453d"
                                        "9f32c4c9c2112e1edc40b5c9f8f44155c93b8cdf7a5dd733bface4d85db72209";
const char kBuiltinUploadKeyExponent[] = "010001";

const char kBuiltinRepositoryKeyModulus[] =
    "a7481255c14f19351f6634fba9539903a9d9f42e25ddb1bad320d28945a77173"
    "85af913bdbd84af0762d068482ba9f72a105c6e2adae6728fc9815de0593062a"
    "f48b695d4f19be3b81a41228637183479d410a45a3f788d16fdfda66134ca740"
    "70fc1dd4251d2a69e9736b0f771cbd7a2430e5698764c16856d303d915a6e806"
    "126b597bb524bb7d748dad7140cce04a2a0bfd1028296a0f36e0aa4ad3d03220"
    "a4099c623784dc278468dba22e3bb45db8fadc59d19afd2b9da0a9c8c1a450f9"
    "f2ec6550da6b2463cf72c86ca94a44ee269a2a24ae1ab32f40a803bfaa0bd51f"
    "52c6090a5fd4f0808ca3a61d61094625f655a1671f6ab6e653e2aebe96df5854"
    "0580ed9f0f7bcdaa438e2d1d658e559a5ada567556bf228a115db8fb5df96e29"
    "1076f94f91e3c2a1f504d01b473027317fa011f888356403f95b0892539e61b7"
    "7a99cbc59a79cb86eeb57f9ebc860abe38bd11e3aac84403bec960a3431ff998"
    "de80eb39c9c05a3a415b344f8db450ad0c0abfb641fd4ef5dba71a20dacfaa8e"
    "31767f5666f0c21d34f521991bcecc51cb1f919e91dbdcc0870cd23da560b6a6"
    "35368b02d8e1067207ff3b59dba4c8ef6858e875e934c255d54e7f4a9897a003"
    "aa9649842f6e3bdfcd8aaecdd54ce716a574e2538282e34493f6ef4ce03b926f"
    "7451cf48a929be907a70933e0c4df24d2b45aef332f3c61bafb1ed8da61c02d3";
const char kBuiltinRepositoryKeyExponent[] = "010001";

} // namespace util
