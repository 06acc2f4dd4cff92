// The product's web site and support address shown in the sign-in result
// page's footer. String-literal macros so that they join the page constant
// at compile time.
#pragma once

// The site's bare domain name; the link goes to it over HTTPS.
#define TALVEXIA_SITE_DOMAIN "talvexia.example"
#define TALVEXIA_SUPPORT_EMAIL "support@talvexia.example"
