/* The launcher's side of the mod provider, in C as the launcher is: install an archive, find its package and
 * feature in the lists, enable the feature and commit, through the table alone. The first thing that differs from
 * what the launcher expects is written into `report`; 1 when everything held. */
#include <stdio.h>
#include <string.h>

#include "recomp_launcher_mod_provider.h"

int launcher_c_drive(const RecompLauncherCModProvider* t, const char* archive, const char* disc, char* report,
                     size_t report_size) {
  RecompLauncherCModPackage package;
  RecompLauncherCModFeature feature;
  int i, feature_index = -1, listed = 0;
  report[0] = '\0';
  if (!t->install(t->user, archive)) {
    snprintf(report, report_size, "install: %s", t->error(t->user));
    return 0;
  }
  for (i = 0; i < t->package_count(t->user); ++i)
    if (t->package_get(t->user, i, &package) && strcmp(package.id, "cmod") == 0) listed = 1;
  if (!listed || strcmp(package.version, "1.2.0") != 0 || strcmp(package.name, "C Mod") != 0) {
    snprintf(report, report_size, "package not listed as installed (%s %s)", package.id, package.version);
    return 0;
  }
  for (i = 0; i < t->feature_count(t->user); ++i)
    if (t->feature_get(t->user, i, &feature) && strcmp(feature.package_id, "cmod") == 0 &&
        strcmp(feature.id, "boost") == 0)
      feature_index = i;
  if (feature_index < 0 || feature.enabled != 0 || strcmp(feature.name, "Boost") != 0) {
    snprintf(report, report_size, "feature not listed off");
    return 0;
  }
  if (!t->feature_enable(t->user, "cmod", "boost", 1) || strcmp(t->error(t->user), "") != 0) {
    snprintf(report, report_size, "enable: %s", t->error(t->user));
    return 0;
  }
  if (!t->feature_get(t->user, feature_index, &feature) || feature.enabled != 1) {
    snprintf(report, report_size, "feature not listed on after enabling");
    return 0;
  }
  if (!t->commit(t->user, disc)) {
    snprintf(report, report_size, "commit: %s", t->error(t->user));
    return 0;
  }
  return 1;
}
