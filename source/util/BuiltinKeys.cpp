/*
 * Defines two RSA public keys as plain hexadecimal text, each a modulus with its exponent. The
 * arrays are constant-initialised, so they can be read even while other static objects are being
 * constructed. Including the header matters here: a const array at namespace scope has internal
 * linkage unless an earlier extern declaration says otherwise, and other sources could not link to
 * it.
 */
#include "util/BuiltinKeys.h"

namespace util {

// Adjacent literals join into one string, so there must be no commas between the rows. Sixteen
// rows of 64 digits make 1024 digits, which is 512 bytes or 4096 bits. A lost or added digit
// changes the number and its length.
const char kBuiltinUploadKeyModulus[] = "af980f0ea6a03aac020d4587d1a7e39f5079cb5e8e32de35a76732fcbc456079"
                                        "37653f8c4952075dddb6111d50212e2180d27e716d8817118f6ec86d49b725b7"
                                        "960c1b189916be7c0f9bd463a27d5f715ae437d5c866597fe61651648e537399"
                                        "ac6f6a814a328338200ca49b98e430347f4680169a28977b1195f43b114e372e"
                                        "46343585298561b3623df388024bb30d00a604aa3af260a549d72fb335c75add"
                                        "5b9b70fba413b7e0c997446a2f75a79a79e63f6de03451cb25112f41d3333eba"
                                        "4964029965a2f1fdb867a59487bbfc41daa459910760a55365cf343725a2e3f4"
                                        "1b6ba697dde05008e65c15aeb1ff7dc947db35cff4c1b46987f57cf54e1daa72"
                                        "cecddc474538cbf7fe01f9363c3883cff49478b20ea05b54b50b82adcf7c429e"
                                        "b33b75e5e0c81c4f9803eac5e0d06505831751692e5082cec07becb1d552ec1e"
                                        "1286413b03daee25020d8acdb4ce0813a5aff06dafad803e9a3dda3b7765b430"
                                        "4b45c3de0620182c25c5f762b11b608f4f0aeaf217d0d01e9ed5a37b85754b05"
                                        "bc57ea8c461d06f3fc4fbdf22e355ee123230e93a6db060a6d6a6564b97a4d87"
                                        "a8c127383a4eb3a8cd2e4f5762e66e18f0249f097076c3c0565cb7825a5b9deb"
                                        "119d7e95d649722deb9f8d6836c3f7fee3ecddd2d374ecde663a6cb7a2567197"
                                        "8632e612b4ddf4fc3efb1ffc4578ae29889eeb472b6467805d1184562e162507";
// Hexadecimal 010001 is 65536 + 1 = 65537, a common RSA public exponent. The leading zero keeps
// the digits in whole byte pairs.
const char kBuiltinUploadKeyExponent[] = "010001";

// Laid out like the upload modulus, with the same length. A modulus belongs to one key pair, so it
// must be replaced as a whole, together with its exponent.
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
