// TLS sessions and the store of server certificates.
#pragma once


